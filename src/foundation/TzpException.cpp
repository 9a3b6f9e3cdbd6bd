/*
 * Builds the exception from a location and either a system error code, whose text becomes the
 * message, or a message with code 0.
 */
#include "foundation/TzpException.h"

#include "foundation/ZpCommon.h"

TzpException::TzpException(const std::string& location, int32_t errorCode)
    : std::runtime_error(SystemErrorText(errorCode)), location_(location), code_(errorCode) {}

TzpException::TzpException(const std::string& location, const std::string& message)
    : std::runtime_error(message), location_(location), code_(0) {}
