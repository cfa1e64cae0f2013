#include "database/account_rules.h"

#include <algorithm>

namespace qro::database {
namespace {

bool ascii_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Printable ASCII without the space ('!' to '~'), less what the console reads
// as quoting ('…', "…", […]) or as the start of a link ("|").
bool password_character(char c) {
    return c > ' ' && c < 0x7F && std::string_view("'\"[]|").find(c) == std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> account_name_refusal(std::string_view name) {
    if (name.empty() || name.size() > kAccountNameMax || !std::ranges::all_of(name, ascii_letter_or_digit))
        return "Identifiant invalide : de 1 à 16 lettres ASCII ou chiffres, sans espace ni accent.";
    return std::nullopt;
}

std::optional<std::string_view> account_password_refusal(std::string_view password) {
    if (password.size() < kAccountPasswordMin || password.size() > kAccountPasswordMax ||
        !std::ranges::all_of(password, password_character))
        return "Mot de passe invalide : de 4 à 16 caractères ASCII imprimables, sans espace, accent, apostrophe, "
               "guillemet, crochet ni barre verticale.";
    return std::nullopt;
}

}  // namespace qro::database
