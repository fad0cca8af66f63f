// The vendor-service account. Sign-in arrives with accounts and teams; until
// then nobody is signed in. `isPrimaryWindow` is real: the main window's frame
// sets it, and every background ticker starts only where it is set.
class AccountStoreImpl {
  isPrimaryWindow = false;
  isAuthenticated = $state(false);
  email = $state<string | null>(null);
  isLoggingIn = $state(false);
  // Sign-in arrives with accounts and teams; until then the interface offers none.
  signInAvailable = $state(false);

  async init(): Promise<void> {}
  async startLogin(): Promise<void> {}
}

export const accountStore = new AccountStoreImpl();
