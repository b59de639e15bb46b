#pragma once
// The pictures of the window's commands: the desktop theme's icon where the theme has one, the
// program's own drawing otherwise.

#include <QIcon>

enum class TCommandPicture : quint8 {
    Connect,
    Disconnect,
    Refresh,
    TransferRight,
    TransferLeft,
    Stop,
    NewFolder,
    Delete,
    SiteManager,
    Compare,
};

// The theme's icon of the picture's standard name ("view-refresh", "go-next", ...), else the
// program's own drawing at 16, 24 and 32 pixels.
QIcon CommandIcon(TCommandPicture picture);
// The program's own drawing alone (what a desktop without an icon theme shows).
QIcon OwnCommandIcon(TCommandPicture picture);
