// Pages of the vendor service that the interface opens in the browser.
export const VENDOR_BASE_URL = "https://api.zentik.app";
export const TERMS_URL = `${VENDOR_BASE_URL}/terms`;
export const PRIVACY_URL = `${VENDOR_BASE_URL}/privacy`;
export const CHANGELOG_URL = `${VENDOR_BASE_URL}/changelog`;
