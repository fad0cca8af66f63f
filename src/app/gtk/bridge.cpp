#include "app/gtk/bridge.hpp"
#include "update/bridge_ops.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "app/acl.hpp"
#include "app/app_context.hpp"
#include "app/bridge_protocol.hpp"
#include "app/gtk/navigation.hpp"
#include "app/gtk/shell.hpp"
#include "app/gtk/web_window.hpp"
#include "app/window_options.hpp"

namespace zentik::app::gtk {

namespace {

// One request's answer: sent exactly once, on the GUI thread. The WebKit
// objects are given back on the GUI thread too, whichever thread drops the
// last reference.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

    ~PendingReply() {
        struct Left {
            WebKitScriptMessageReply* reply;
            JSCContext* context;
            bool sent;
        };
        g_idle_add(
            [](gpointer p) -> gboolean {
                auto* left = static_cast<Left*>(p);
                // The dispatcher answers every request; should one ever be
                // dropped, the page still hears back.
                if (!left->sent) answer(left->reply, left->context, error_envelope("the command gave no reply"));
                webkit_script_message_reply_unref(left->reply);
                g_object_unref(left->context);
                delete left;
                return G_SOURCE_REMOVE;
            },
            new Left{reply_, context_, sent_.load()});
    }

    // GUI thread only.
    void send(const std::string& envelope) {
        if (sent_.exchange(true)) return;
        answer(reply_, context_, envelope);
    }
    void send(const commands::Reply& r) { send(envelope(r)); }

    static std::string envelope(const commands::Reply& r) {
        return r.ok() ? ok_envelope(r) : error_envelope(r.error(), r.code());
    }

private:
    static void answer(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope) {
        JSCValue* value = jsc_value_new_from_json(context, envelope.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> sent_{false};
};

using Pending = std::shared_ptr<PendingReply>;

Result<std::string> text_arg(const json::Value& args, std::string_view key) {
    const json::Value* v = args.is_object() ? args.find(key) : nullptr;
    if (!v) return err("missing required key " + std::string(key));
    auto s = json::read_string(*v);
    if (!s.ok()) return prefixed("invalid args `" + std::string(key) + "`: ", std::move(s).take_error());
    return std::move(s).value();
}

json::Json payload_arg(const json::Value& args) {
    const json::Value* v = args.is_object() ? args.find("payload") : nullptr;
    return v ? v->to_json() : json::Json(nullptr);
}

void open_url(const json::Value& args, const Pending& pending) {
    auto url = text_arg(args, "url");
    if (!url.ok()) return pending->send(error_envelope(url.error()));
    if (auto allowed = check_open_url(*url); !allowed.ok()) return pending->send(error_envelope(allowed.error()));
    open_with_default_handler(
        url->c_str(),
        [](const char* error, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            (*p)->send(error ? error_envelope(error) : ok_envelope(nullptr));
            delete p;
        },
        new Pending(pending));
}

void run_builtin(WebWindow& w, Builtin op, const json::Value& args, const Pending& pending) {
    Shell& shell = *w.shell;
    const std::string null_reply = ok_envelope(nullptr);
    switch (op) {
        case Builtin::WindowCreate: {
            auto options = read_window_options(args);
            if (!options.ok()) return pending->send(error_envelope(options.error()));
            auto created = shell.create_window(*options);
            return pending->send(created.ok() ? null_reply : error_envelope(created.error()));
        }
        case Builtin::WindowShow: gtk_widget_show(GTK_WIDGET(w.window)); return pending->send(null_reply);
        case Builtin::WindowHide: gtk_widget_hide(GTK_WIDGET(w.window)); return pending->send(null_reply);
        case Builtin::WindowUnminimize: gtk_window_deiconify(w.window); return pending->send(null_reply);
        case Builtin::WindowStartDragging: {
            if (!w.held_button) return pending->send(error_envelope("start_dragging: no mouse button is held"));
            const ButtonPress& b = *w.held_button;
            gtk_window_begin_move_drag(w.window, static_cast<gint>(b.button), b.x_root, b.y_root, b.time);
            // The window manager owns the pointer from here; no release reaches the page.
            w.held_button.reset();
            return pending->send(null_reply);
        }
        case Builtin::WindowCursorPosition: {
            // Null when the pointer is not over this window's page.
            auto at = pointer_in_view(w);
            if (!at) return pending->send(null_reply);
            return pending->send(ok_envelope(json::Json{{"x", at->x}, {"y", at->y}}));
        }
        case Builtin::OpenUrl: return open_url(args, pending);
        case Builtin::ProcessExit: {
            const json::Value* code = args.is_object() ? args.find("code") : nullptr;
            auto value = code ? json::read_i32(*code) : Result<std::int32_t>(err("missing required key code"));
            if (!value.ok()) return pending->send(error_envelope(value.error()));
            pending->send(null_reply);
            return shell.request_exit(*value);
        }
        case Builtin::ProcessRestart: pending->send(null_reply); return shell.request_restart();
        case Builtin::AppVersion: return pending->send(ok_envelope(std::string(kVersion)));
        case Builtin::EventEmit: {
            auto event = text_arg(args, "event");
            if (!event.ok()) return pending->send(error_envelope(event.error()));
            shell.emit(*event, payload_arg(args));
            return pending->send(null_reply);
        }
        case Builtin::EventEmitTo: {
            auto target = text_arg(args, "target");
            if (!target.ok()) return pending->send(error_envelope(target.error()));
            auto event = text_arg(args, "event");
            if (!event.ok()) return pending->send(error_envelope(event.error()));
            shell.emit_to(*target, *event, payload_arg(args));
            return pending->send(null_reply);
        }
        case Builtin::UpdaterCheck:
        case Builtin::UpdaterDownloadAndInstall: {
            auto updater = shell.updater();
            if (!updater) return pending->send(error_envelope("app state not available"));
            GlibPoster* poster = &shell.poster();
            auto self = shell.shared_from_this();
            const std::string label = w.label;
            const bool check = op == Builtin::UpdaterCheck;
            // The feed and the download are network calls: off the GUI thread.
            shell.runtime().spawn([updater, poster, self, label, check, pending] {
                auto result = check ? updater->check() : updater->download_and_install([&](const json::Json& p) {
                    // Progress goes to the window that asked, in order before the reply.
                    self->emit_to(label, std::string(update::kUpdateProgressEvent), p);
                });
                poster->post([pending, result = std::move(result)] {
                    pending->send(result.ok() ? ok_envelope(*result) : error_envelope(result.error(), result.code()));
                });
            });
            return;
        }
    }
}

void run_command(WebWindow& w, BridgeRequest req, const Pending& pending) {
    Shell& shell = *w.shell;
    auto state = shell.state();
    if (!state) return pending->send(error_envelope("app state not available"));
    commands::Context ctx{state, shell.runtime_ptr(), shell.shared_from_this(), w.label, shell.integration()};
    GlibPoster* poster = &shell.poster();
    bool known = shell.dispatcher().dispatch(
        req.cmd, commands::Body{std::move(req.args), false}, std::move(ctx), [pending, poster](commands::Reply r) {
            // Task commands answer on a worker thread, which also
            // writes the envelope: a long listing's text is not
            // made on the GUI thread.
            poster->post([pending, text = PendingReply::envelope(r)] { pending->send(text); });
        });
    if (!known) pending->send(error_envelope(commands::not_found_error(req.cmd)));
}

// A lower bound of the size of a message's JSON text, found without writing
// it: each string's length (in UTF-16 units, never more than its bytes in
// the text) and two quotes, each kept member's key with its quotes and colon,
// brackets and commas, and one byte for any other value. An object reached
// through several references is written once for each, so it is counted for
// each. Each step adds to the count what it then walks, so the walk stops soon
// after `limit`, however often the message refers to its parts. A message
// that holds itself (a cycle) cannot be written at all: it counts -1, found
// before the engine would write out what comes ahead of the cycle.
constexpr const char* kMeasureScript = R"JS((function (message, limit) {
  let size = 0;
  const open = new Set();
  const leave = {};
  const stack = [message];
  while (stack.length > 0) {
    if (size > limit) return size;
    const v = stack.pop();
    if (v === leave) { open.delete(stack.pop()); continue; }
    if (typeof v === "string") { size += v.length + 2; continue; }
    if (v === null || typeof v !== "object") { size += 1; continue; }
    if (open.has(v)) return -1;
    open.add(v);
    stack.push(v, leave);
    if (Array.isArray(v)) {
      size += 2 + Math.max(v.length - 1, 0);
      if (size > limit) return size;
      for (let i = v.length - 1; i >= 0; i--) stack.push(v[i]);
      continue;
    }
    size += 2;
    let members = 0;
    for (const key of Object.keys(v)) {
      const item = v[key];
      if (item === undefined || typeof item === "function" || typeof item === "symbol") continue;
      size += key.length + 3 + (members++ > 0 ? 1 : 0);
      if (size > limit) return size;
      stack.push(item);
    }
  }
  return size;
}))JS";

constexpr const char* kMeasureKey = "zentik-measure-message";

// The lower bound of kMeasureScript (-1 for a cycle), or 0 when the engine
// cannot tell. The function is compiled once per context and kept with it.
double measured_size(JSCContext* context, JSCValue* message) {
    auto* measure = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(context), kMeasureKey));
    if (!measure) {
        measure = jsc_context_evaluate(context, kMeasureScript, -1);
        if (!measure) return 0;
        g_object_set_data_full(G_OBJECT(context), kMeasureKey, measure, g_object_unref);
    }
    double size = 0;
    if (jsc_value_is_function(measure)) {
        JSCValue* n = jsc_value_function_call(measure, JSC_TYPE_VALUE, message, G_TYPE_DOUBLE,
                                              static_cast<double>(kMaxBridgeMessageBytes), G_TYPE_NONE);
        if (n && jsc_value_is_number(n)) size = jsc_value_to_double(n);
        if (n) g_object_unref(n);
    }
    jsc_context_clear_exception(context);
    return size;
}

// The message as JSON text, or the error to answer.
Result<std::string> message_text(JSCContext* context, JSCValue* message) {
    // A message that is surely above the limit is refused before the engine
    // writes it out: that text alone would be as large as the message.
    const double size = measured_size(context, message);
    if (size > static_cast<double>(kMaxBridgeMessageBytes)) return err(ErrorCode::invalid_args, kMessageTooLarge);
    std::string why = "invalid bridge message: it cannot be written as JSON";
    if (size < 0) return err(why + " (it contains itself)");
    char* text = jsc_value_to_json(message, 0);
    if (!text) {
        // The engine could not write it as JSON: too large for one string,
        // or not JSON at all.
        if (JSCException* e = jsc_context_get_exception(context)) {
            if (const char* m = jsc_exception_get_message(e)) why.append(" (").append(m).append(")");
            jsc_context_clear_exception(context);
        }
        return err(std::move(why));
    }
    std::string out(text);
    g_free(text);
    return out;
}

void receive(WebWindow* w, JSCValue* message, const Pending& pending) {
    auto req = [message]() -> Result<BridgeRequest> {
        ZK_TRY_ASSIGN(auto text, message_text(jsc_value_get_context(message), message));
        // The text's size is checked again, exactly, before it is parsed.
        return parse_bridge_message(text);
    }();
    if (!req.ok()) return pending->send(error_envelope(req.error(), req.code()));
    // Only pages of the app's own origin reach the core at all; the
    // navigation policy keeps every frame of a view on that origin.
    const char* page = webkit_web_view_get_uri(w->view);
    const std::string_view page_uri = page ? page : "";
    if (!is_app_origin(page_uri)) return pending->send(error_envelope(not_allowed_error(req->cmd)));
    if (is_builtin_name(req->cmd)) {
        auto op = check_builtin(req->cmd, w->label, page_uri);
        if (!op.ok()) return pending->send(error_envelope(op.error()));
        return run_builtin(*w, *op, req->args, pending);
    }
    run_command(*w, std::move(*req), pending);
}

}  // namespace

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           WebWindow* w) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    // Nothing may unwind into the toolkit: a request the memory cannot hold
    // is answered as such and the application goes on.
    try {
        receive(w, message, pending);
    } catch (const std::bad_alloc&) {
        pending->send(error_envelope("There is not enough memory for this request."));
    } catch (const std::exception& e) {
        pending->send(error_envelope(std::string("The request failed: ") + e.what()));
    }
    return TRUE;
}

}  // namespace zentik::app::gtk
