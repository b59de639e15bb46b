/*
 * Names the reply states for the log and changes the session's reply state, with SetReplyState
 * using ReplyStateName to trace each real change before the new value is stored.
 */
#include "engine/ftp.h"

#include <iterator>
#include <utility>

Q_LOGGING_CATEGORY(lcFtpState, "orvafxp.engine.state", QtInfoMsg)

const char* TFtp::ReplyStateName(ReplyStateCode state) {
    static constexpr std::pair<ReplyStateCode, const char*> kNames[] = {
        {rsGreeting, "Greeting"},
        {rsUser, "User"},
        {rsPass, "Pass"},
        {rsAcct, "Acct"},
        {rsSyst, "Syst"},
        {rsLoginCwd, "LoginCwd"},
        {rsAuth, "Auth"},
        {rsPbsz, "Pbsz"},
        {rsProt, "Prot"},
        {rsTlsHandshake, "TlsHandshake"},
        {rsSscnOn, "SscnOn"},
        {rsSscnOff, "SscnOff"},
        {rsProtP, "ProtP"},
        {rsProtC, "ProtC"},
        {rsPwd, "Pwd"},
        {rsTypeA, "TypeA"},
        {rsPort, "Port"},
        {rsList, "List"},
        {rsRnfr, "Rnfr"},
        {rsRnto, "Rnto"},
        {rsSimple, "Simple"},
        {rsRestProbe, "RestProbe"},
        {rsRestReset, "RestReset"},
        {rsQuit, "Quit"},
        {rsPasv, "Pasv"},
        {rsType, "Type"},
        {rsSitePort, "SitePort"},
        {rsTransfer, "Transfer"},
        {rsRaw, "Raw"},
        {rsAbort, "Abort"},
        {rsFeat, "Feat"},
        {rsSize, "Size"},
        {rsRest, "Rest"},
        {rsHash, "Hash"},
        {rsLoginFeat, "LoginFeat"},
        {rsOptsUtf8, "OptsUtf8"},
        {rsPret, "Pret"},
        {rsEpsv, "Epsv"},
        {rsListPasv, "ListPasv"},
        {rsCopyPret, "CopyPret"},
        {rsMdtm, "Mdtm"},
        {rsIdle, "Idle"},
    };
    // The table is searched by value, so the order of its rows does not matter and the enum's
    // numbers need not be contiguous.
    for (const auto& [code, name] : kNames)
        if (code == state)
            return name;
    // A state without a row still gives printable text, so the trace never receives a null name.
    return "Unnamed";
}

void TFtp::SetReplyState(ReplyStateCode next) {
    // The trace must come before the assignment, because the old name is read from ReplyState.
    // Setting the current state again adds no trace line.
    if (next != ReplyState)
        TraceStateChange(lcFtpState(), objectName(), ReplyStateName(ReplyState),
                         ReplyStateName(next));
    ReplyState.FValue = next;
}
