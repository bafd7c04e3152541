#pragma once

namespace qz::py {

// Routes the core's log records to Python's `logging`. Installs once; false with the Python
// error set when `logging` cannot be imported.
bool install_logging_bridge();

} // namespace qz::py
