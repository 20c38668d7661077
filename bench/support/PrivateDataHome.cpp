// Linked into every benchmark executable: the whole run, and the players it
// starts, use a data folder of their own, never the user's stored settings.

#include "../../tests/support/PrivateDataHome.h"

namespace {
const lab::test::PrivateDataHome kPrivateData;
}
