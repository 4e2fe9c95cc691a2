#pragma once
// DeviceCMYK under an sRGB output intent: every resource dictionary whose content, images,
// shadings, patterns or groups use DeviceCMYK receives a DefaultCMYK ICC-based colour space, which
// gives those colours a device-independent meaning without recolouring anything. Separation and
// DeviceN spaces name the same profile as their alternate in place of DeviceCMYK.

#include "fixer/content/facts.h"
#include "fixer/conversion_options.h"
#include "fixer/conversion_run.h"
#include "fixer/pdf/document.h"

namespace nuvra::fixer::colour {

struct CmykCoverage {
    int alternates = 0;   // colour spaces whose DeviceCMYK alternate became the profile
    int dictionaries = 0; // resource dictionaries that received DefaultCMYK
};

// Gives every Separation and DeviceN colour space with a DeviceCMYK alternate (and DeviceN
// process colour spaces) the built-in CMYK profile instead, then installs /DefaultCMYK
// [/ICCBased <the profile>] in the ColorSpace resources of everything that draws with
// DeviceCMYK: pages, form XObjects (also without Subtype), tiling patterns, Type 3 fonts (for
// their glyph procedures) and annotation appearance streams. Forms and Type 3 fonts without
// resources of their own draw with those of the page or form that uses them, which then receives
// it; a page or appearance stream without any resources gets a dictionary. One profile stream
// serves everything, and an existing ICC-based DefaultCMYK is kept.
Result<CmykCoverage> installDefaultCmyk(PdfDocument& doc, ContentFactsCache& facts);

// The pipeline step: installDefaultCmyk, with one log line for each kind of repair made. Never
// fails: a problem is logged as a warning.
Status describeDeviceCmyk(PdfDocument& doc, const ConversionOptions& options, ConversionRun& run);

} // namespace nuvra::fixer::colour
