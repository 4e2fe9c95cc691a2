/*
 * Turns the tallies in one Repairs record into info lines, skipping each kind whose counter is
 * zero or whose flag is unset, so a record without repairs logs nothing. The record is only read,
 * so the call belongs after the stages that add to it.
 */
#include "fixer/conformance/repairs.h"

#include "fixer/log/logger.h"

namespace nuvra::fixer::conformance {

void logRepairs(const Repairs& r) {
    if (r.externalStreams)
        info("Removed external file entries (F, FFilter, FDecodeParms) from %d stream(s)",
             r.externalStreams);
    if (r.clampedNumbers)
        info("Clamped %d out-of-range number(s) to the PDF/A implementation limits",
             r.clampedNumbers);
    if (r.shortenedStrings)
        info("Shortened %d string(s) longer than 32767 bytes", r.shortenedStrings);
    if (r.pageBoxes)
        info("Clipped or removed %d page box(es) outside 3 to 14400 units", r.pageBoxes);
    if (r.scaledPages)
        info("Expressed %d page(s) larger than 14400 units in a larger UserUnit", r.scaledPages);
    if (r.renamedNames)
        info("Re-encoded %d name(s) that were not valid UTF-8 or longer than 127 bytes",
             r.renamedNames);
    if (r.removedPermissions)
        info("Removed %d permission entries other than UR3 and DocMDP", r.removedPermissions);
    if (r.embeddedFileNames)
        info("Named %d embedded file(s) with both F and UF", r.embeddedFileNames);
    if (r.optionalContentConfigs)
        info("Repaired %d optional content configurations (name, order of groups, AS)",
             r.optionalContentConfigs);
    // The set holds each operator text once, so the number logged can be larger than the list of
    // names after it.
    if (r.removedOperatorCount) {
        std::string names;
        // The separator is added only when a name already stands in the text: a set of "bar" and
        // "foo" gives "bar, foo".
        for (const auto& op : r.removedOperators)
            names += (names.empty() ? "" : ", ") + op;
        info("Removed %d undefined content operator(s) with their operands: %s",
             r.removedOperatorCount, names.c_str());
    }
    if (r.mappedIntents)
        info("Mapped %d non-standard rendering intent(s) to RelativeColorimetric", r.mappedIntents);
    if (r.markedTagged) info("Marked the document as tagged (MarkInfo Marked true)");
    if (r.mappedStructureTypes)
        info("Mapped %d structure types to standard ones in the role map", r.mappedStructureTypes);
    // The map is keyed by the original tag, so a tag that occurs in many places gives one line, in
    // the order of the original texts.
    for (const auto& [original, repaired] : r.languageTags) {
        if (repaired.empty())
            info("Removed invalid language tag \"%s\"", original.c_str());
        else
            info("Repaired language tag \"%s\" as \"%s\"", original.c_str(), repaired.c_str());
    }
}

} // namespace nuvra::fixer::conformance
