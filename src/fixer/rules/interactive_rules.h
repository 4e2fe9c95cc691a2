#pragma once
// What annotations, form fields and actions may be in a PDF/A-2 file. The annotation and
// forbidden-object stages decide what to remove or repair with these same tests.

#include <cstdint>
#include <string_view>

namespace nuvra::fixer::rules {

// Annotation flag bits (F).
inline constexpr std::int64_t kAnnotInvisible = 1, kAnnotHidden = 2, kAnnotPrint = 4,
                              kAnnotNoZoom = 8, kAnnotNoRotate = 16, kAnnotNoView = 32,
                              kAnnotToggleNoView = 256;
// The bits that must be clear: the annotation would not show as printed.
inline constexpr std::int64_t kAnnotHidingFlags =
    kAnnotInvisible | kAnnotHidden | kAnnotNoView | kAnnotToggleNoView;

// An annotation subtype ISO 32000-1 defines that is not media, 3D or a screen.
bool isPermittedAnnotationSubtype(std::string_view subtype);
// The print bit set and no hiding bit.
inline bool annotationFlagsConform(std::int64_t flags) {
    return (flags & kAnnotPrint) && !(flags & kAnnotHidingFlags);
}
// Whether an annotation of this subtype whose Rect is `width` by `height` needs an appearance.
bool needsAppearance(std::string_view subtype, double width, double height);
// Whether an action of type `type` may stay; `named` is the N entry of a Named action.
// Allowed: GoTo, GoToR, GoToE, Thread, URI, SubmitForm, and Named actions that turn pages.
bool isAllowedAction(std::string_view type, std::string_view named);

} // namespace nuvra::fixer::rules
