#pragma once
// The question the system asks the first time the application wants the user's social accounts: an alert
// "“Stowly” Would Like Access to Twitter Accounts" with "Don't Allow" and "OK". Installing it makes it the
// account store's access prompt (SystemAccounts); the user's answer is kept by the store.
namespace sheets {
void installAccountAccessPrompt();
} // namespace sheets
