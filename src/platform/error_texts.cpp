/*
 * Maps a standard error condition to fixed French wording through a static table searched in
 * order. A condition the table lacks gives none, so the caller can fall back to the system's own
 * text.
 */
#include "platform/error_texts.h"

#include <utility>

namespace qro::platform {

std::optional<std::string_view> french_error_text(std::errc error) {
    // A constexpr array of pairs is built at compile time and needs no allocation or start-up
    // initialisation. A linear search over its 27 entries is cheap, and the returned views point
    // at string literals, so they stay valid for the whole program.
    static constexpr std::pair<std::errc, std::string_view> kWords[] = {
        {std::errc::no_such_file_or_directory, "Fichier ou dossier introuvable"},
        {std::errc::is_a_directory, "C'est un dossier"},
        {std::errc::not_a_directory, "Ce n'est pas un dossier"},
        {std::errc::invalid_argument, "Argument invalide"},
        {std::errc::permission_denied, "Accès refusé"},
        {std::errc::operation_not_permitted, "Opération non permise"},
        {std::errc::file_exists, "Le fichier existe déjà"},
        {std::errc::directory_not_empty, "Le dossier n'est pas vide"},
        {std::errc::no_space_on_device, "Plus de place sur le disque"},
        {std::errc::read_only_file_system, "Volume en lecture seule"},
        {std::errc::device_or_resource_busy, "Fichier ou ressource occupé"},
        {std::errc::cross_device_link, "Lien impossible entre deux volumes"},
        {std::errc::filename_too_long, "Nom de fichier trop long"},
        {std::errc::io_error, "Erreur d'entrée-sortie"},
        {std::errc::file_too_large, "Fichier trop volumineux"},
        {std::errc::too_many_files_open, "Trop de fichiers ouverts"},
        {std::errc::not_enough_memory, "Mémoire insuffisante"},
        {std::errc::illegal_byte_sequence, "Caractère invalide"},
        {std::errc::connection_refused, "Connexion refusée"},
        {std::errc::timed_out, "Délai dépassé"},
        {std::errc::broken_pipe, "Le programme lecteur est fermé"},
        {std::errc::too_many_symbolic_link_levels, "Trop de niveaux de liens symboliques"},
        {std::errc::too_many_links, "Trop de liens vers le fichier"},
        {std::errc::resource_unavailable_try_again, "Ressource momentanément indisponible"},
        {std::errc::bad_file_descriptor, "Descripteur de fichier invalide"},
        {std::errc::text_file_busy, "Programme en cours d'utilisation"},
        {std::errc::executable_format_error, "Format de programme invalide"},
    };
    // Entries are compared by errc value, and each errc appears once, so at most one entry
    // matches. For example, std::errc::permission_denied returns "Accès refusé".
    for (const auto& [code, words] : kWords)
        if (code == error) return words;
    // A code absent from the table, such as std::errc::address_in_use, gives none.
    return std::nullopt;
}

}  // namespace qro::platform
