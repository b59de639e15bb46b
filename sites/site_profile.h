#pragma once
// A stored site as a login: the connection profile every session made from the site uses.

#include "engine/ftp_profile.h"
#include "sites/settings.h"

// The profile of `site` as the connect dialog sets a pane up from it: its address (a port in
// "[::1]:2121" wins over the Port field), login (anonymous when user and password are empty),
// TLS mode, stored certificate, clear-relay choice, listings, name encoding and clock offset.
// No address, or a port that is no number from 0 to 65535, gives a profile with an empty Host.
TConnectionProfile SiteConnectionProfile(const Site& site, const Settings& settings);
