# Sourced by the scripts that build or test the interface. When scripts/deps.sh
# installed the project's own Node toolchain into the build tree (the machine
# had no Node 20.19 or newer), it comes first on PATH.
#   . scripts/node_path.sh [BUILD_DIR]    (default: the repository's build/)
zentik_node_bin="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}/node-toolchain/node_modules/.bin"
if [ -x "$zentik_node_bin/node" ]; then
  case ":$PATH:" in
    *":$zentik_node_bin:"*) ;;
    *) export PATH="$zentik_node_bin:$PATH" ;;
  esac
fi
unset zentik_node_bin
