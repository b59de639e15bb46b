#pragma once
// The engine's code enumerations. Owners switch on these numbers, so they never change.

#include <QtGlobal>

// Kind of server, detected from the SYST reply at login; selects the listing layout.
enum TFTPServerType : quint8 {
    ftpstDefault = 0,
    ftpstAutoDetect = 1,
    ftpstUNIX = 2,
    ftpstULTRIX = 3,
    ftpstU5000 = 4,
    ftpstSINTFTPD = 5,
    ftpstVmsMultinet = 6,
    ftpstVmsUcx = 7,
    ftpstMVS = 8,
    ftpstMacFtpd = 9,
    ftpstClix = 10,
    ftpstQVT = 11,
    ftpstNCSA = 12,
    ftpstChameleon = 13,
    ftpstVM = 14,
    ftpstVMVPS = 15,
    ftpstWinNT = 16,
    ftpstWinNT4 = 17,
    ftpstRedhat = 18,
};

// Progress reports of OnFtpInfo.
enum FtpInfo : quint8 {
    fiConnected = 0,
    fiDisconnected = 1,
    fiResolving = 2,
    fiConnecting = 3,
    fiReceived = 4,
    fiSent = 5,
    fiBusy = 6,
    fiProgress = 7,
    fiTransferDone = 9,
    fiListingReady = 10,
    fiLoggedIn = 11,
    fiCommandFailed = 13,
    fiListingLine = 14,
    fiRestartSupported = 19,
    fiQuoteReply = 20,
    // A line for the protocol log from the engine itself (a time-out, a dropped listing line,
    // a refused data connection), ended by CR LF like the server's lines.
    fiLogNote = 21,
};

// Failures of OnFtpError; the text argument is always "Error".
enum FtpError : quint8 {
    feNone = 0,
    feWinsockInit = 1,
    feNetworkDown = 2,
    feInvalidAddress = 3,
    feInternal = 4,
    feWinsockGeneral = 5,
    feConnectionAborted = 6,
    feConnectionReset = 7,
    feTimeout = 8,
    feOutOfSockets = 9,
    feNetworkUnreachable = 10,
    feAddressNotAvailable = 11,
    feConnectionRefused = 12,
    feProtocol = 13,
    feCancelled = 14,
    feUnknown = 15,
    feResolve = 16,
    fePrematureClose = 17,
    feHostUnreachable = 18,
    feNoServer = 19,
    feOpenFile = 21,
    feWriteFile = 22,
    feReadFile = 23,
    feOpenFileAlt = 24,
    feServerDown = 26,
    feAccessDenied = 27,
    feDataConnection = 28,
    feServerTimeout = 29,
};

// The value OnFtpNeedInfo asks for.
enum TFtpInfoNeeded : quint8 {
    niServer = 0,
    niUserName = 1,
    niPassword = 2,
    niAccount = 3,
};

// Maps a socket-layer error number (see SocketError in starsock.h) to the FtpError reported
// for it. 0 is no error and must not be passed.
FtpError FtpErrorFromSocketError(quint16 socketError);
