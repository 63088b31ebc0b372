#pragma once

namespace engine {

// Engine status codes. Grouped by the engine's sub-system in the high byte.
namespace status {
constexpr int Ok = 0x0000;
constexpr int InitFailed = 0x2101;        // the engine could not start (client library missing or unusable)
constexpr int ConfigUnreadable = 0x2102;  // the alias configuration exists but cannot be read
constexpr int ConfigMalformed = 0x2103;   // the alias configuration has a syntax error
constexpr int UnknownAlias = 0x2104;      // no section for the alias
constexpr int UnknownDriver = 0x2105;     // the alias names a driver other than POSTGRES
constexpr int NotStarted = 0x2106;        // an operation needs the started engine
constexpr int UnsupportedParameter = 0x2107;  // the alias sets a parameter the engine does not pass on
constexpr int ConnectFailed = 0x2301;     // server unreachable or login refused
constexpr int ConnectionLost = 0x2302;    // the link to the server broke
constexpr int ConnectionClosed = 0x2303;  // the result's connection has been closed
constexpr int StatementFailed = 0x2401;   // the server rejected a statement
constexpr int RecordChanged = 0x2402;     // a live row was changed or deleted by someone else
constexpr int NotWritable = 0x2403;       // a change was asked of a read-only result
constexpr int InvalidValue = 0x2404;      // a value cannot be sent as the column's kind
constexpr int ResultClosed = 0x2405;      // the result was closed, or an error on its link ended it
constexpr int NotScrollable = 0x2406;     // a forward-only result was asked to go back
constexpr int WriteRefused = 0x2407;      // the row is still as it was: a policy, trigger or rule kept it
constexpr int OutcomeUnknown = 0x2408;    // the link broke while a change was being committed
} // namespace status

} // namespace engine
