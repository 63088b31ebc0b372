/*
 * Builds the engine's exception, storing the message twice: as UTF-8 for what() and as a QString
 * for message().
 */
#include "EngineError.h"

namespace engine {

EngineError::EngineError(int code, const QString& message, const QString& sqlState, bool connectionLost)
    : std::runtime_error(message.toStdString()),
      m_code(code),
      m_message(message),
      m_sqlState(sqlState),
      m_connectionLost(connectionLost)
{
}

} // namespace engine
