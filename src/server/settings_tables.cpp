/*
 * Defines the constant rows for every world-server and bot setting the launcher edits, and checks
 * the minimum and maximum pairs among the bot settings. Both tables are constinit arrays built
 * from string_view literals and from spans over the choice arrays above. They are therefore
 * complete before any code runs and depend on no initialisation order. setting_range_refusal walks
 * kBotSettingRanges and finds each named row in BOT_SETTINGS. It takes the override text or else
 * the row's default, parses both sides as whole numbers and refuses the first pair whose minimum
 * exceeds its maximum.
 */
#include "server/settings_tables.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace qro::server {
namespace {

// Group names shared by rows. Every row of a group points at the same constant, so rows of one
// group always carry identical group text. The first nine serve WORLD_SETTINGS, the last three
// BOT_SETTINGS.
constexpr std::string_view kRules = "Règles du monde";
constexpr std::string_view kRates = "Progression (taux)";
constexpr std::string_view kLoot = "Butin";
constexpr std::string_view kCreatures = "Difficulté des créatures";
constexpr std::string_view kInstances = "Instances et donjons héroïques";
constexpr std::string_view kPvp = "Arènes et champs de bataille";
constexpr std::string_view kFactions = "Factions et social";
constexpr std::string_view kGameMaster = "Maître de jeu (compte GM)";
constexpr std::string_view kTechnical = "Technique";
// The following three groups are used only by BOT_SETTINGS rows.
constexpr std::string_view kRandomBots = "Bots aléatoires (peuplement du monde)";
constexpr std::string_view kBotBattlegrounds = "Champs de bataille et donjons";
constexpr std::string_view kBotBehaviour = "Comportement des bots";

// An option's value is the text written to the file, not its position in the list: the third
// option stores "6". A stored value is therefore matched by comparing text with each option's
// value. GameType's default "0" selects the first option.
constexpr SettingChoice kGameTypeChoices[] = {
    {"0", "Normal (JcE)"},
    {"1", "JcJ"},
    {"6", "Jeu de rôle"},
    {"8", "Jeu de rôle JcJ"},
};
// SkipCinematics defaults to "0", the first option here.
constexpr SettingChoice kSkipCinematicsChoices[] = {
    {"0", "Toujours"},
    {"1", "Première race seulement"},
    {"2", "Jamais"},
};
// Used only by Battleground.QueueAnnouncer.Join, whose default "0" is the first option.
constexpr SettingChoice kBattlegroundQueueAnnouncerJoinChoices[] = {
    {"0", "Non"},
    {"1", "Au joueur"},
    {"2", "À tous"},
};
// The three GM tables share the values "0", "1" and "2" and differ only in labels. Each GM choice
// row defaults to "2", the last option of its table.
constexpr SettingChoice kGMLoginStateChoices[] = {
    {"0", "Désactivé"},
    {"1", "Activé"},
    {"2", "Dernier état enregistré"},
};
constexpr SettingChoice kGMVisibleChoices[] = {
    {"0", "Invisible"},
    {"1", "Visible"},
    {"2", "Dernier état enregistré"},
};
// Shared by two rows, GM.AcceptTickets and GM.Chat.
constexpr SettingChoice kGMNoYesLastChoices[] = {
    {"0", "Non"},
    {"1", "Oui"},
    {"2", "Dernier état enregistré"},
};

}  // namespace

// Holds 77 rows: 10 rules, 14 rates, 8 loot, 12 creatures, 5 instances, 8 arenas, 9 factions, 5
// game master and 6 technical, in that group order. Every Int or Float default lies inside its
// inclusive bounds. For example, Death.SicknessLevel allows -10 to 71 and defaults to 11, and
// Visibility.Distance.BGArenas defaults to its upper bound, 533. Float defaults are written as
// "1", not "1.0", since the text is written as stored. Choice rows hold spans over the static
// tables above, which is what lets the array be constinit.
constinit const std::array<SettingDef, 77> WORLD_SETTINGS = {{
    {setting_kind::Choice{kGameTypeChoices}, "GameType", kRules, "Type de royaume",
     "Normal : pas de JcJ non consenti. Défaut Quillmere : Normal (modèle : JcJ).", "0"},
    {setting_kind::Text{}, "Motd", kRules, "Message du jour", "Affiché dans le chat à la connexion.",
     "Bienvenue dans Quillmere Rizavad Orvane !"},
    {setting_kind::Int{1, 70}, "MaxPlayerLevel", kRules, "Niveau maximal", "70 = The Burning Crusade.", "70"},
    {setting_kind::Int{1, 70}, "StartPlayerLevel", kRules, "Niveau des nouveaux personnages", "", "1"},
    {setting_kind::Int{0, 100000000}, "StartPlayerMoney", kRules, "Argent de départ (pièces de cuivre)",
     "10000 = 1 pièce d'or.", "0"},
    {setting_kind::Int{1, 10}, "CharactersPerRealm", kRules, "Personnages par royaume", "", "10"},
    {setting_kind::Int{0, 11}, "MaxPrimaryTradeSkill", kRules, "Métiers principaux par personnage", "", "2"},
    {setting_kind::Bool{}, "AlwaysMaxSkillForLevel", kRules, "Compétences d'armes toujours au maximum", "", "0"},
    {setting_kind::Choice{kSkipCinematicsChoices}, "SkipCinematics", kRules, "Cinématiques d'introduction", "", "0"},
    {setting_kind::Bool{}, "ActivateWeather", kRules, "Météo", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.XP.Kill", kRates, "Expérience des monstres",
     "1 = officiel. 2 = deux fois plus vite.", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.XP.Quest", kRates, "Expérience des quêtes", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.XP.Explore", kRates, "Expérience d'exploration", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Rest.InGame", kRates, "Repos accumulé en jeu", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Rest.Offline.InTavernOrCity", kRates,
     "Repos hors ligne en auberge ou en ville", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Rest.Offline.InWilderness", kRates, "Repos hors ligne en extérieur", "",
     "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Reputation.Gain", kRates, "Gain de réputation",
     "Utile pour les factions de l'Outreterre (clés des donjons héroïques).", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Honor", kRates, "Gain d'honneur", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Talent", kRates, "Points de talent", "", "1"},
    {setting_kind::Int{1, 20}, "SkillGain.Crafting", kRates, "Progression des métiers d'artisanat",
     "Points gagnés par réussite.", "1"},
    {setting_kind::Int{1, 20}, "SkillGain.Gathering", kRates, "Progression des métiers de récolte", "", "1"},
    {setting_kind::Int{1, 20}, "SkillGain.Weapon", kRates, "Progression des compétences d'armes", "", "1"},
    {setting_kind::Int{1, 20}, "SkillGain.Defense", kRates, "Progression de la défense", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Skill.Discovery", kRates, "Découverte de recettes", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Drop.Money", kLoot, "Argent ramassé", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Drop.Item.Poor", kLoot, "Objets médiocres (gris)", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Drop.Item.Normal", kLoot, "Objets communs (blancs)", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Drop.Item.Uncommon", kLoot, "Objets peu communs (verts)", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Drop.Item.Rare", kLoot, "Objets rares (bleus)", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Drop.Item.Epic", kLoot, "Objets épiques (violets)", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Drop.Item.Legendary", kLoot, "Objets légendaires (orange)", "", "1"},
    {setting_kind::Float{0.0, 20.0}, "Rate.Mining.Amount", kLoot, "Quantité extraite par filon", "", "1"},
    {setting_kind::Float{0.1, 5.0}, "Rate.Creature.Normal.HP", kCreatures, "Points de vie des créatures normales", "",
     "1"},
    {setting_kind::Float{0.1, 5.0}, "Rate.Creature.Normal.Damage", kCreatures, "Dégâts des créatures normales", "",
     "1"},
    {setting_kind::Float{0.1, 5.0}, "Rate.Creature.Elite.Elite.HP", kCreatures, "Points de vie des élites",
     "Concerne aussi les boss de donjon : à baisser pour les faire avec peu de compagnons.", "1"},
    {setting_kind::Float{0.1, 5.0}, "Rate.Creature.Elite.Elite.Damage", kCreatures, "Dégâts des élites", "", "1"},
    {setting_kind::Float{0.1, 5.0}, "Rate.Creature.Elite.Elite.SpellDamage", kCreatures, "Dégâts des sorts des élites",
     "", "1"},
    {setting_kind::Float{0.1, 5.0}, "Rate.Creature.Elite.RAREELITE.HP", kCreatures, "Points de vie des élites rares",
     "", "1"},
    {setting_kind::Float{0.1, 5.0}, "Rate.Creature.Elite.RAREELITE.Damage", kCreatures, "Dégâts des élites rares", "",
     "1"},
    {setting_kind::Float{0.1, 5.0}, "Rate.Creature.Elite.WORLDBOSS.HP", kCreatures, "Points de vie des boss mondiaux",
     "", "1"},
    {setting_kind::Float{0.1, 5.0}, "Rate.Creature.Elite.WORLDBOSS.Damage", kCreatures, "Dégâts des boss mondiaux", "",
     "1"},
    {setting_kind::Float{0.0, 3.0}, "Rate.Creature.Aggro", kCreatures, "Distance d'agression",
     "Multiplicateur du rayon d'agression. 0 = les créatures n'attaquent jamais d'elles-mêmes.", "1"},
    {setting_kind::Int{-10, 71}, "Death.SicknessLevel", kCreatures,
     "Niveau à partir duquel le mal de résurrection s'applique", "11 = officiel. 71 = jamais.", "11"},
    {setting_kind::Bool{}, "Death.CorpseReclaimDelay.PvE", kCreatures, "Délai croissant de récupération du corps (JcE)",
     "", "1"},
    {setting_kind::Bool{}, "Instance.IgnoreLevel", kInstances, "Ignorer le niveau requis des instances", "", "0"},
    {setting_kind::Bool{}, "Instance.IgnoreRaid", kInstances, "Entrer en raid sans être en groupe de raid",
     "Pratique en solo avec quelques compagnons.", "0"},
    {setting_kind::Int{0, 23}, "Instance.ResetTimeHour", kInstances, "Heure de remise à zéro des instances",
     "Remise à zéro quotidienne des héroïques et hebdomadaire des raids.", "4"},
    {setting_kind::Float{0.1, 10.0}, "Rate.InstanceResetTime", kInstances, "Multiplicateur du délai de remise à zéro",
     "", "1"},
    {setting_kind::Bool{}, "Quests.IgnoreRaid", kInstances, "Quêtes de groupe réalisables en raid", "", "0"},
    {setting_kind::Bool{}, "Arena.AutoDistributePoints", kPvp, "Distribution automatique des points d'arène", "", "0"},
    {setting_kind::Int{1, 30}, "Arena.AutoDistributeInterval", kPvp, "Intervalle de distribution (jours)", "", "7"},
    {setting_kind::Int{0, 1000000}, "MaxHonorPoints", kPvp, "Points d'honneur maximum", "", "75000"},
    {setting_kind::Int{0, 100000}, "MaxArenaPoints", kPvp, "Points d'arène maximum", "", "5000"},
    {setting_kind::Int{0, 1000000}, "StartHonorPoints", kPvp, "Points d'honneur de départ", "", "0"},
    {setting_kind::Int{0, 100000}, "StartArenaPoints", kPvp, "Points d'arène de départ", "", "0"},
    {setting_kind::Bool{}, "Battleground.CastDeserter", kPvp, "Malus de déserteur en quittant un champ de bataille", "",
     "1"},
    {setting_kind::Choice{kBattlegroundQueueAnnouncerJoinChoices}, "Battleground.QueueAnnouncer.Join", kPvp,
     "Annoncer les inscriptions aux champs de bataille", "", "0"},
    {setting_kind::Bool{}, "AllowTwoSide.Accounts", kFactions, "Alliance et Horde sur le même compte",
     "Pratique en solo pour essayer les deux factions.", "0"},
    {setting_kind::Bool{}, "AllowTwoSide.Interaction.Chat", kFactions, "Chat entre factions", "", "0"},
    {setting_kind::Bool{}, "AllowTwoSide.Interaction.Channel", kFactions, "Canaux communs aux deux factions", "", "0"},
    {setting_kind::Bool{}, "AllowTwoSide.Interaction.Group", kFactions, "Groupes mixtes", "", "0"},
    {setting_kind::Bool{}, "AllowTwoSide.Interaction.Guild", kFactions, "Guildes mixtes", "", "0"},
    {setting_kind::Bool{}, "AllowTwoSide.Interaction.Auction", kFactions, "Hôtel des ventes commun", "", "0"},
    {setting_kind::Bool{}, "AllowTwoSide.Interaction.Mail", kFactions, "Courrier entre factions", "", "0"},
    {setting_kind::Bool{}, "AllowTwoSide.WhoList", kFactions, "/qui commun aux deux factions", "", "0"},
    {setting_kind::Bool{}, "AllowTwoSide.AddFriend", kFactions, "Amis de l'autre faction", "", "0"},
    {setting_kind::Choice{kGMLoginStateChoices}, "GM.LoginState", kGameMaster, "Mode MJ à la connexion",
     "« Désactivé » conseillé pour jouer normalement : les commandes restent disponibles, le mode MJ s'active avec .gm on.",
     "2"},
    {setting_kind::Choice{kGMVisibleChoices}, "GM.Visible", kGameMaster, "Visibilité du MJ à la connexion", "", "2"},
    {setting_kind::Choice{kGMNoYesLastChoices}, "GM.AcceptTickets", kGameMaster, "Accepter les tickets à la connexion",
     "", "2"},
    {setting_kind::Choice{kGMNoYesLastChoices}, "GM.Chat", kGameMaster, "Badge MJ dans le chat", "", "2"},
    {setting_kind::Int{1, 70}, "GM.StartLevel", kGameMaster, "Niveau des nouveaux personnages MJ", "", "1"},
    {setting_kind::Int{45, 333}, "Visibility.Distance.Continents", kTechnical, "Distance d'affichage en extérieur",
     "En mètres (45 à 333). Plus grand = plus de charge.", "100"},
    {setting_kind::Int{45, 333}, "Visibility.Distance.Instances", kTechnical, "Distance d'affichage en instance", "",
     "170"},
    {setting_kind::Int{45, 533}, "Visibility.Distance.BGArenas", kTechnical,
     "Distance d'affichage en champ de bataille et arène", "", "533"},
    {setting_kind::Int{60000, 3600000}, "PlayerSave.Interval", kTechnical,
     "Intervalle de sauvegarde des personnages (ms)",
     "900000 = 15 minutes. Les sauvegardes du launcher forcent de toute façon un saveall.", "900000"},
    {setting_kind::Int{60000, 7200000}, "Instance.UnloadDelay", kTechnical, "Déchargement des instances vides (ms)", "",
     "1800000"},
    {setting_kind::Bool{}, "Event.Announce", kTechnical, "Annoncer les événements mondiaux", "", "0"},
}};

// Holds 19 rows: 10 for random bots, 3 for battlegrounds and 6 for behaviour. The four keys named
// by kBotSettingRanges are Int rows here, and their defaults keep both ranges: 50 bots against 50,
// and level 1 against 70. An empty override map is therefore never refused. The two Float chances
// default to 0.15 within 0 to 1.
constinit const std::array<SettingDef, 19> BOT_SETTINGS = {{
    {setting_kind::Bool{}, "AiPlayerbot.RandomBotAutologin", kRandomBots, "Activer les bots aléatoires",
     "Des personnages bots (comptes RNDBOT…) sont créés automatiquement, se connectent, quêtent, groupent et peuplent le monde.",
     "1"},
    {setting_kind::Int{0, 2000}, "AiPlayerbot.MinRandomBots", kRandomBots, "Nombre minimal de bots",
     "Défaut du module : 1000. Quillmere : 50, adapté à un PC de jeu. Chaque bot consomme mémoire et processeur.",
     "50"},
    {setting_kind::Int{0, 2000}, "AiPlayerbot.MaxRandomBots", kRandomBots, "Nombre maximal de bots",
     "Le nombre de comptes de bots est calculé automatiquement (un compte pour 9 bots).", "50"},
    {setting_kind::Bool{}, "AiPlayerbot.RandomBotLoginAtStartup", kRandomBots, "Connecter tous les bots au démarrage",
     "Sinon ils arrivent progressivement.", "1"},
    {setting_kind::Int{1, 70}, "AiPlayerbot.RandomBotMinLevel", kRandomBots, "Niveau minimal des bots", "", "1"},
    {setting_kind::Int{1, 70}, "AiPlayerbot.RandomBotMaxLevel", kRandomBots, "Niveau maximal des bots", "", "70"},
    {setting_kind::Float{0.0, 1.0}, "AiPlayerbot.RandomBotMaxLevelChance", kRandomBots,
     "Proportion de bots au niveau maximal", "0.15 = 15 % des bots au niveau maximal.", "0.15"},
    {setting_kind::Bool{}, "AiPlayerbot.AllowGuildBots", kRandomBots, "Guildes de bots", "", "1"},
    {setting_kind::Int{0, 100}, "AiPlayerbot.RandomBotGuildCount", kRandomBots, "Nombre de guildes de bots", "", "20"},
    {setting_kind::Bool{}, "AiPlayerbot.DeleteRandomBotAccounts", kRandomBots,
     "Supprimer tous les bots au prochain démarrage",
     "Remet à zéro les bots aléatoires (comptes RNDBOT et leurs personnages). À désactiver ensuite.", "0"},
    {setting_kind::Bool{}, "AiPlayerbot.RandomBotJoinBG", kBotBattlegrounds,
     "Bots dans les champs de bataille et arènes", "Les bots aléatoires s'inscrivent quand un joueur est en file.",
     "1"},
    {setting_kind::Bool{}, "AiPlayerbot.RandomBotAutoJoinBG", kBotBattlegrounds,
     "Bots qui lancent eux-mêmes des champs de bataille",
     "Goulet des Chanteguerres et arènes 2c2, si le serveur n'est pas surchargé.", "0"},
    {setting_kind::Bool{}, "AiPlayerbot.RandomBotJoinLfg", kBotBattlegrounds, "Bots dans la recherche de groupe",
     "Fonction marquée « non terminée » par le module.", "1"},
    {setting_kind::Bool{}, "AiPlayerbot.AutoEquipUpgradeLoot", kBotBehaviour, "Les bots s'équipent du butin meilleur",
     "", "1"},
    {setting_kind::Bool{}, "AiPlayerbot.AutoLearnTrainerSpells", kBotBehaviour,
     "Les bots apprennent seuls les sorts des maîtres", "", "0"},
    {setting_kind::Bool{}, "AiPlayerbot.AutoLearnQuestSpells", kBotBehaviour, "Les bots apprennent les sorts de quête",
     "", "0"},
    {setting_kind::Bool{}, "AiPlayerbot.EnableGreet", kBotBehaviour, "Les bots saluent", "", "1"},
    {setting_kind::Float{0.0, 1.0}, "AiPlayerbot.RandomGearLoweringChance", kBotBehaviour,
     "Probabilité d'équipement moins bon", "0.15 = 15 % d'objets en dessous du niveau optimal.", "0.15"},
    {setting_kind::Bool{}, "AiPlayerbot.BotAutologin", kBotBehaviour, "Connecter vos autres personnages comme bots",
     "À votre connexion, les autres personnages de votre compte se connectent en bots (commandes /w).", "0"},
}};

namespace {

// Finds the row by comparing the key with each row's key through the projection and dereferences
// the found position directly. Its only callers pass keys from kBotSettingRanges, each of which is
// a row of BOT_SETTINGS.
const SettingDef& bot_setting(std::string_view key) { return *std::ranges::find(BOT_SETTINGS, key, &SettingDef::key); }

// Parses the whole text as a base-10 signed 64-bit integer. "120" gives 120 and "-5" gives -5. The
// inputs "", " 5", "+5", "5.0" and a number beyond the int64 range give nothing.
std::optional<std::int64_t> whole_number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit without reporting an error. The end check is what
    // turns "12a" into nothing instead of 12. A range error covers overflow.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> setting_range_refusal(const std::map<std::string, std::string>& conf) {
    // An override wins whenever its key is present, even if its text is empty or not a number.
    // Only a missing key falls back to the row's default, so an override of "" leaves that range
    // unchecked.
    const auto effective = [&](const SettingDef& row) -> std::string_view {
        const auto found = conf.find(std::string(row.key));
        return found != conf.end() ? std::string_view(found->second) : row.default_value;
    };
    // Pairs are checked in kBotSettingRanges order and the first violation is returned. With both
    // pairs reversed, only the bot-count message appears.
    for (const SettingRange& range : kBotSettingRanges) {
        const SettingDef& low = bot_setting(range.minimum);
        const SettingDef& high = bot_setting(range.maximum);
        // Each side is parsed on its own. If either fails, the pair is skipped rather than
        // refused, so "beaucoup" against 50 passes.
        const auto minimum = whole_number(effective(low));
        const auto maximum = whole_number(effective(high));
        // Equal values pass. A minimum of 51 against a maximum of 50 is refused. The message shows
        // the parsed numbers, not the stored text, so an override of "0120" is reported as 120.
        if (minimum && maximum && *minimum > *maximum)
            return fmt::format("« {} » ({}) dépasse « {} » ({}).", low.label, *minimum, high.label, *maximum);
    }
    // Reached when no pair is reversed or none could be compared.
    return std::nullopt;
}

}  // namespace qro::server
