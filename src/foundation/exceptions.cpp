/*
 * Stores an exception's message with its UTF-8 copy.
 */
#include "foundation/exceptions.h"

namespace kv {

// FMessage must stay declared before FUtf8, which converts it.
Exception::Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}

} // namespace kv
