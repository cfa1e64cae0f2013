/*
 * Checks is_valid_account_name and is_valid_account_password against tables of accepted and
 * refused inputs, and the fixed refusal text each one pairs with.
 */
#include "database/account_rules.h"

#include <gtest/gtest.h>

namespace qro::database {
namespace {

// The same password message is expected whatever the reason: a space, a short length or a quoting
// character.
constexpr std::string_view kPasswordRefusal =
    "Mot de passe invalide : de 4 à 16 caractères ASCII imprimables, sans espace, accent, apostrophe, "
    "guillemet, crochet ni barre verticale.";

TEST(AccountRules, NamesAreOneToSixteenAsciiLettersOrDigits) {
    // The Bo\0b case is built with an explicit length of 4, because a plain literal would stop at
    // the NUL and test only "Bo".
    struct Case {
        std::string_view name;
        bool valid;
    } cases[] = {
        {"Bob", true},
        {"BOB42", true},
        {"0", true},
        {"ABCDEFGHIJKLMNOP", true},
        {"", false},
        {"ABCDEFGHIJKLMNOPQ", false},
        {" Bob", false},
        {"Bob Smith", false},
        {"Bob-1", false},
        {"Bob_1", false},
        {"Zoé", false},
        {"Bob\n", false},
        {"Bob\nserver shutdown 0", false},
        {std::string_view("Bo\0b", 4), false},
    };
    // Each name is printed between quotes so that a leading space or a newline shows in a failure
    // message.
    for (const auto& c : cases) EXPECT_EQ(is_valid_account_name(c.name), c.valid) << "'" << c.name << "'";
    EXPECT_EQ(account_name_refusal("Bob-1"),
              "Identifiant invalide : de 1 à 16 lettres ASCII ou chiffres, sans espace ni accent.");
}

// The limits are 4 and 16 characters, so "abc" and the 17-character case fail; tab, newline, 0x7f
// and accented letters fall outside printable ASCII without spaces.
TEST(AccountRules, PasswordsAreFourToSixteenPrintableAsciiWithoutSpaces) {
    struct Case {
        std::string_view password;
        bool valid;
    } cases[] = {
        {"s3cret!", true},
        {"!~`$%&*(){}<>", true},
        {"abcd", true},
        {"0123456789abcdef", true},
        {"", false},
        {"a", false},
        {"abc", false},
        {"0123456789abcdefg", false},
        {"two words", false},
        {"tab\there", false},
        {"ligne\n", false},
        {"été", false},
        {"\x7f", false},
        // What the console reads as quoting changes the password or refuses the line.
        {"'pass'", false},
        {"\"pass\"", false},
        {"[pass]", false},
        {"||pass", false},
        {"'pass", false},
        {"[pass", false},
        {"|pass", false},
        {"pa]ss", false},
        {"pa\"ss", false},
        {"pass|", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_account_password(c.password), c.valid) << "'" << c.password << "'";
    // The message does not change with the input.
    EXPECT_EQ(account_password_refusal("a b"), kPasswordRefusal);
    EXPECT_EQ(account_password_refusal("abc"), kPasswordRefusal);
    EXPECT_EQ(account_password_refusal("[pass]"), kPasswordRefusal);
}

}  // namespace
}  // namespace qro::database
