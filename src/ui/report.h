#pragma once
// The sections of the verification report window.

#include <string_view>

#include "shared/records.h"

namespace qro::ui {

void draw_report_window_body(const VerificationReport& report);
void draw_report_details(const VerificationReport& report);
void draw_report_component_row(const DataSetStatus& entry, bool present);
// The line under "Bases de données".
std::string_view database_state_text(const VerificationReport& report);

}  // namespace qro::ui
