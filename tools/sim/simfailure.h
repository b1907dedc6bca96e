#pragma once

#include <stdexcept>

namespace Sim {

// A failure that ends the simulator, with the words to say.
struct ESimFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace Sim
