/*
 * Defines the shared transaction ID together with its starting value.
 */
#include "web/transaction.h"

namespace web {

std::string currentTransactionID = "velo-dray-plugin";

}  // namespace web
