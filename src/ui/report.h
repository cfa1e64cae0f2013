#pragma once
// The sections of the verification report window.

#include <string_view>

#include "shared/records.h"

namespace qro::ui {

void draw_report_details(const VerificationReport& report);
// The line under "Bases de données".
std::string_view database_state_text(const VerificationReport& report);

}  // namespace qro::ui
