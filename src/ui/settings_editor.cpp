#include "ui/settings_editor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include <imgui.h>

#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/tables/grid.h"

namespace qro::ui {

using server::SettingChoice;
using server::SettingDef;
namespace kind = server::setting_kind;

namespace {

constexpr float kSliderWidth = 220.0f;
constexpr float kComboWidth = 220.0f;
constexpr float kTextWidth = 360.0f;
constexpr float kLabelMinWidth = 120.0f;
constexpr float kGridSpacingX = 14.0f;

// The width of a row's control.
float control_width(const SettingDef& row) {
    if (std::holds_alternative<kind::Bool>(row.kind)) return ImGui::GetFrameHeight();
    if (std::holds_alternative<kind::Text>(row.kind)) return kTextWidth;
    return std::holds_alternative<kind::Choice>(row.kind) ? kComboWidth : kSliderWidth;
}

// The column widths every group of a table shares, so that the controls stand
// in one column: labels as wide as the longest, but narrower (and wrapped) when
// the controls and the marker would not fit beside them.
struct ConfColumns {
    float label = 0;
    float control = 0;
};
ConfColumns conf_columns(std::span<const SettingDef> table, float spacing) {
    ConfColumns columns;
    float longest = 0;
    for (const SettingDef& row : table) {
        longest = std::max(longest, label_width(row.label));
        columns.control = std::max(columns.control, control_width(row));
    }
    const float marker =
        label_width("modifié") + ImGui::GetStyle().ItemSpacing.x + button_width("Défaut", {.small = true});
    const float room = ImGui::GetContentRegionAvail().x - columns.control - marker - 3 * spacing;
    columns.label = std::clamp(room, kLabelMinWidth, std::max(longest, kLabelMinWidth));
    return columns;
}

bool is_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The open popup of a choice row: one entry per option; the clicked one's value
// goes to `new_value`.
void draw_conf_choices(std::span<const SettingChoice> options, std::string_view effective,
                       std::optional<std::string>& new_value) {
    for (const SettingChoice& option : options) {
        const std::string caption = std::string(option.label) + "##" + std::string(option.value);
        if (combo_item(caption, option.value == effective)) new_value = std::string(option.value);
    }
}

// The control of one row; a new value text when it reports a change.
std::optional<std::string> draw_control(const SettingDef& row, std::string_view effective, std::string_view prefix) {
    const std::string id = "##" + std::string(row.key);
    std::optional<std::string> new_value;
    if (std::holds_alternative<kind::Bool>(row.kind)) {
        bool on = effective == "1";
        if (checkbox(id, on)) new_value = on ? "1" : "0";
    } else if (const auto* range = std::get_if<kind::Int>(&row.kind)) {
        std::int64_t value = read_conf_int(effective);
        ImGui::SetNextItemWidth(kSliderWidth);
        if (slider_i64(id, value, range->min, range->max)) new_value = format_conf_int(value);
    } else if (const auto* range = std::get_if<kind::Float>(&row.kind)) {
        double value = read_conf_float(effective);
        ImGui::SetNextItemWidth(kSliderWidth);
        if (slider_f64(id, value, range->min, range->max, 0.05, 2)) new_value = format_conf_float(value);
    } else if (const auto* choice = std::get_if<kind::Choice>(&row.kind)) {
        std::string_view preview = effective;
        for (const SettingChoice& option : choice->options) {
            if (option.value == effective) {
                preview = option.label;
                break;
            }
        }
        ImGui::SetNextItemWidth(kComboWidth);
        // The popup's state lives under the prefix and the key only.
        if (begin_combo("##" + std::string(prefix) + "-" + std::string(row.key), preview)) {
            draw_conf_choices(choice->options, effective, new_value);
            end_combo();
        }
    } else {
        std::string text(effective);
        if (text_field(id, text, {.width = kTextWidth}).changed) new_value = std::move(text);
    }
    return new_value;
}

// Present in the map with a text other than the default, byte for byte.
bool is_modified(const SettingDef& row, const ConfMap& conf) {
    const auto found = conf.find(std::string(row.key));
    return found != conf.end() && found->second != row.default_value;
}

// Stores an edit: a text equal to the default removes the key instead.
void store_conf_edit(const SettingDef& row, std::string value, ConfMap& conf) {
    if (value == row.default_value) conf.erase(std::string(row.key));
    else conf.insert_or_assign(std::string(row.key), std::move(value));
}

// The third cell: nothing, or "modifié" and a "Défaut" button that removes the key.
void draw_conf_modified_marker(bool modified, ConfMap& conf, std::string_view key) {
    if (!modified) return;
    ImGui::AlignTextToFramePadding();
    label("modifié", {.colour = kAmber, .wrap = false});
    ImGui::SameLine();
    // The key in the identifier: one "Défaut" per row, never mixed up.
    if (button("Défaut##" + std::string(key), {.small = true})) conf.erase(std::string(key));
}

// Every row of one group, in table order, wherever it stands in the table.
void draw_conf_group_rows(std::span<const SettingDef> table, std::string_view group, ConfMap& conf,
                          std::string_view prefix) {
    for (const SettingDef& row : table) {
        if (row.group != group) continue;
        // A copy: the map may change under this row in the marker cell.
        const std::string effective(effective_text(row, conf));
        const bool modified = is_modified(row, conf);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        label(row.label);
        hover_text(row.help);
        ImGui::TableNextColumn();
        std::optional<std::string> new_value = draw_control(row, effective, prefix);
        ImGui::TableNextColumn();
        ImGui::BeginGroup();
        draw_conf_modified_marker(modified, conf, row.key);
        ImGui::EndGroup();
        if (new_value) store_conf_edit(row, std::move(*new_value), conf);
    }
}

}  // namespace

std::int64_t read_conf_int(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (!is_digits(digits)) return 0;
    // Parsed with its sign so that the lowest value fits.
    std::string_view signed_text = negative ? text : digits;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    if (error != std::errc() || end != signed_text.data() + signed_text.size()) return 0;
    return value;
}

double read_conf_float(std::string_view text) {
    std::string_view number = text;
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty() || number.front() == '+') return 1.0;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return 1.0;
    return value;
}

std::string format_conf_int(std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string format_conf_float(double value) {
    char buffer[400];  // room for the largest double in fixed notation
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (result.ec != std::errc()) return "1.00";
    return std::string(buffer, result.ptr);
}

std::string_view effective_text(const SettingDef& row, const ConfMap& conf) {
    const auto found = conf.find(std::string(row.key));
    return found == conf.end() ? row.default_value : std::string_view(found->second);
}

void remove_table_keys(std::span<const SettingDef> table, ConfMap& conf) {
    for (const SettingDef& row : table) conf.erase(std::string(row.key));
}

void draw_conf_table(std::span<const SettingDef> table, ConfMap& conf, std::string_view prefix) {
    std::vector<std::string_view> groups;
    for (const SettingDef& row : table)
        if (std::find(groups.begin(), groups.end(), row.group) == groups.end()) groups.push_back(row.group);
    const ConfColumns columns = conf_columns(table, kGridSpacingX);
    for (std::string_view group : groups) {
        vertical_space(6.0f);
        strong(group, kGold);
        const std::string id = std::string(prefix) + "-" + std::string(group);
        if (begin_grid(id, 3, {.spacing = {kGridSpacingX, 6.0f}, .striped = true})) {
            // The grid never runs past the window's edge: long labels wrap.
            ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, columns.label);
            ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthFixed, columns.control);
            ImGui::TableSetupColumn("marker", ImGuiTableColumnFlags_WidthStretch);
            draw_conf_group_rows(table, group, conf, prefix);
            end_grid();
        }
    }
}

}  // namespace qro::ui
