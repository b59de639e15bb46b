#pragma once
// Which server of a pair takes the passive side, and the address the other one is sent.

#include <QString>

// A final reply that refuses its command: 4xx or 5xx.
bool IsRefusal(const QString& reply);
// A dotted address in a private, loopback, link-local, shared or "this network" range.
bool IsPrivateAddress(const QString& dotted);
// The address the active server is sent for the passive server's reply: with `fix` on, a
// private address that differs from the passive server's control peer becomes that peer (the
// server names an inside address of its network that the other server cannot reach).
QString PassiveAddressToUse(const QString& pasvAddress, const QString& controlPeer, bool fix);
