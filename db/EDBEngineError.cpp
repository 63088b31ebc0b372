/*
 * Delegates an engine error's four parts to the field-by-field constructor.
 */
#include "EDBEngineError.h"

#include "engine/EngineError.h"

EDBEngineError::EDBEngineError(const engine::EngineError& error)
    : EDBEngineError(error.code(), error.message(), error.connectionLost(), error.sqlState())
{
}
