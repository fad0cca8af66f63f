export const STEP_SECONDS = 900;
export const MIN_SECONDS = 60;
export const MAX_SECONDS = 43_200;

// Whole minutes, between 1 minute and 12 hours.
export function clampStepperSeconds(seconds: number): number {
  const minutes = Math.floor(seconds / 60) * 60;
  return Math.min(MAX_SECONDS, Math.max(MIN_SECONDS, minutes));
}
