#pragma once

namespace qz::fuzz {

// Installs, once, a sink that enables every level of every target, so that each record's
// message is built, and checks that every message is non-empty UTF-8 text.
void install_checking_sink();

} // namespace qz::fuzz
