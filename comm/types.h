#pragma once

// The endpoints are protocol state and live below the transports; this header keeps the name
// under which the communication code has always included them.
#include "protocol/Endpoint.h"
