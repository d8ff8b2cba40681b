// Console and trace texts of the transport (defined in transport_texts.cpp).
#pragma once

namespace vorsal::transport::texts {

extern const char kAcceptTimeoutWarning[];   // "%d/%d" attempt, wait count
extern const char kSendTimeoutWarning[];
extern const char kReceiveTimeoutWarning[];
extern const char kPasswordPrompt[];
extern const char kResolveHostNotFound[];     // "%d" error, "%s" host
extern const char kResolveTemporary[];
extern const char kResolveNonRecoverable[];
extern const char kResolveNoAddress[];
extern const char kResolveUnknownError[];

}  // namespace vorsal::transport::texts
