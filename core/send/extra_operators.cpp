// A file of its own, so that a test's copy of textrel-send can link another
// definition in its place, with a row of its own.

#include "core/send/operators.h"

namespace textrel {

std::span<const Operator> extraOperators() {
    return {};
}

}  // namespace textrel
