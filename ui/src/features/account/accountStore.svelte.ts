// The vendor-service account of this window: the stored session read at start,
// the device-flow sign-in (open the verification address, poll at the
// service's interval, save the session through the core) and sign-out. Each
// window has its own copy; `isPrimaryWindow` is set by the main window's frame,
// and every background ticker starts only where it is set.
import { openUrl } from "../../lib/bridge";
import { authLoadToken, authLogout, authPollDeviceToken, authSaveToken, authStartDeviceFlow } from "../../lib/commands";
import { errorText } from "../../lib/errors";

export const TIMED_OUT = "Authorization timed out. Please try again.";
export const EXPIRED = "Authorization expired. Please try again.";
export const INVALID = "Invalid authorization request.";

// Only an https address is handed to the desktop's opener: it comes from the
// vendor service, and another scheme could start any local handler.
function requireHttps(url: unknown): string {
  if (typeof url === "string") {
    try {
      if (new URL(url).protocol === "https:") return url;
    } catch {
      // falls through to the error below
    }
  }
  throw `Refusing to open a verification address that is not https: ${String(url)}`;
}

export class AccountStoreImpl {
  isPrimaryWindow = false;
  isAuthenticated = $state(false);
  email = $state<string | null>(null);
  isLoggingIn = $state(false);
  userCode = $state<string | null>(null);
  loginError = $state<string | null>(null);
  // Why the last sign-out failed; the account then stays signed in.
  logoutError = $state<string | null>(null);
  // Sign-in is offered in every window (the settings sidebar reads this).
  signInAvailable = $state(true);

  verificationUrl: string | null = null;
  pollTimer: ReturnType<typeof setTimeout> | null = null;
  // Each flow has its own number; an attempt of an ended flow stops at its
  // answer, so a cancel followed by a new sign-in never leaves two chains.
  private flow = 0;
  private resolveReady!: () => void;
  ready: Promise<void> = new Promise((r) => (this.resolveReady = r));

  // The clock the poll deadline reads; tests replace it.
  now: () => number = () => Date.now();

  async init(): Promise<void> {
    try {
      const session = await authLoadToken();
      if (session) {
        this.isAuthenticated = true;
        this.email = session.email;
      }
    } catch {
      // No readable session: signed out.
    } finally {
      this.resolveReady();
    }
  }

  async startLogin(): Promise<void> {
    if (this.isLoggingIn) {
      if (this.verificationUrl) {
        try {
          await openUrl(requireHttps(this.verificationUrl));
        } catch (e) {
          this.loginError = errorText(e);
        }
      }
      return;
    }
    this.isLoggingIn = true;
    this.loginError = null;
    this.userCode = null;
    this.verificationUrl = null;
    const flow = ++this.flow;
    try {
      const start = await authStartDeviceFlow();
      if (flow !== this.flow) return;
      this.userCode = start.user_code;
      this.verificationUrl = requireHttps(start.verification_url);
      await openUrl(this.verificationUrl);
      if (flow !== this.flow) return;
      this.pollForToken(start.device_code, start.interval, start.expires_in);
    } catch (e) {
      if (flow !== this.flow) return;
      this.loginError = errorText(e);
      this.isLoggingIn = false;
      this.verificationUrl = null;
    }
  }

  pollForToken(deviceCode: string, interval: number, expiresIn: number): void {
    const flow = this.flow;
    const startedAt = this.now();
    const deadline = expiresIn * 1000;
    const schedule = () => {
      this.pollTimer = setTimeout(() => void attempt(), interval * 1000);
    };
    const end = (error: string | null) => {
      this.pollTimer = null;
      if (error !== null) this.loginError = error;
      this.isLoggingIn = false;
    };
    const attempt = async () => {
      if (flow !== this.flow) return;
      if (this.now() - startedAt > deadline) return end(TIMED_OUT);
      let answer;
      try {
        answer = await authPollDeviceToken({ deviceCode });
      } catch {
        if (flow === this.flow) schedule();
        return;
      }
      if (flow !== this.flow) return;
      if (answer.status === "approved" && answer.token && answer.email) {
        this.pollTimer = null;
        try {
          await authSaveToken({ token: answer.token, email: answer.email });
        } catch (e) {
          // The service has approved and will not approve this code again:
          // the failure is the user's answer, and polling ends.
          if (flow === this.flow) end(`Sign-in was approved but could not be saved: ${errorText(e)}`);
          return;
        }
        if (flow !== this.flow) return;
        this.isAuthenticated = true;
        this.email = answer.email;
        this.isLoggingIn = false;
        this.userCode = null;
        return;
      }
      if (answer.status === "expired") return end(EXPIRED);
      if (answer.status === "invalid") return end(INVALID);
      schedule();
    };
    schedule();
  }

  stopPolling(): void {
    if (this.pollTimer !== null) clearTimeout(this.pollTimer);
    this.pollTimer = null;
  }

  cancelLogin(): void {
    this.flow++;
    this.stopPolling();
    this.isLoggingIn = false;
    this.userCode = null;
    this.verificationUrl = null;
    this.loginError = null;
  }

  async logout(): Promise<void> {
    this.logoutError = null;
    try {
      await authLogout();
    } catch (e) {
      // The session is still stored (a keyring that refused the delete, a
      // database error): signing out here would only hide it until the next start.
      this.logoutError = errorText(e);
      return;
    }
    this.isAuthenticated = false;
    this.email = null;
  }
}
