// Sign-in to the vendor service (device flow) and the stored session.
import { command, command0 } from "./define";

export interface DeviceFlowStart {
  device_code: string;
  user_code: string;
  verification_url: string;
  expires_in: number;
  interval: number;
}

export interface DevicePollResult {
  status: string;
  token: string | null;
  email: string | null;
}

export interface AuthToken {
  token: string;
  email: string;
}

export const authStartDeviceFlow = command0<DeviceFlowStart>("auth_start_device_flow");
export const authPollDeviceToken = command<{ deviceCode: string }, DevicePollResult>("auth_poll_device_token");
export const authSaveToken = command<{ token: string; email: string }, null>("auth_save_token");
export const authLoadToken = command0<AuthToken | null>("auth_load_token");
export const authLogout = command0<null>("auth_logout");
