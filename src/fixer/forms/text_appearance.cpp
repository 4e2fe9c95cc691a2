/*
 * Builds an appearance stream for a text or combo field from its value. makeTextFieldAppearance
 * collects type, flags, value and default appearance, looking to the field's ancestors where
 * needed, and takes the font from the form's resources. FontWidths then measures the text to
 * settle size, line breaks and alignment. parseDefaultAppearance supplies font name, size and
 * colour, and wrapText breaks multiline values with a measuring function it is handed. The value
 * is turned into single WinAnsi bytes early on, so measuring, wrapping and drawing all treat one
 * byte as one character.
 */
#include "fixer/forms/text_appearance.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <qpdf/QUtil.hh>

#include "fixer/annotations/appearance.h"

namespace nuvra::fixer::forms {
namespace {

using annotations::pdfNumber;

// Bit values of the field's /Ff entry, which the PDF standard counts from 1: bits 13, 14 and 18.
constexpr int kFlagMultiline = 1 << 12, kFlagPassword = 1 << 13, kFlagCombo = 1 << 17;
// The two sizes bound automatic sizing only; a size stated in the default appearance is used as it
// is.
constexpr double kAutoSizeMax = 12, kMinSize = 4, kDefaultWidth = 500;


// Glyph widths of a simple font in thousandths of the font size, by character code.
class FontWidths {
public:
    explicit FontWidths(Object font) {
        Object first = font.getKey("/FirstChar");
        Object widths = font.getKey("/Widths");
        Object descriptor = font.getKey("/FontDescriptor");
        // Read before the widths because it also fills the place of any /Widths entry that is no
        // number. When /FirstChar or /Widths is unusable the list stays empty and each character
        // gets this width.
        if (descriptor.isDictionary() && descriptor.getKey("/MissingWidth").isNumber())
            m_missing = descriptor.getKey("/MissingWidth").getNumericValue();
        if (!first.isInteger() || !widths.isArray()) return;
        m_first = first.getIntValueAsInt();
        for (int i = 0, n = widths.getArrayNItems(); i < n; ++i) {
            Object w = widths.getArrayItem(i);
            m_widths.push_back(w.isNumber() ? w.getNumericValue() : m_missing);
        }
    }
    double width(const std::string& bytes, double size) const {
        double total = 0;
        // Read as unsigned, since bytes above 127 could otherwise turn negative and miss their
        // entry. With m_first at 32, byte 65 reads entry 33; two characters of 500 at size 12 come
        // to 1000 * 12 / 1000 = 12.
        for (unsigned char c : bytes) {
            int i = static_cast<int>(c) - m_first;
            total += (i >= 0 && i < static_cast<int>(m_widths.size())) ? m_widths[i] : m_missing;
        }
        return total * size / 1000;
    }

private:
    int m_first = 0;
    std::vector<double> m_widths;
    double m_missing = kDefaultWidth;
};

// Goes by the presence of a program key alone; the program itself is not read.
bool isEmbedded(Object font) {
    Object descriptor = font.getKey("/FontDescriptor");
    if (!descriptor.isDictionary()) return false;
    return descriptor.hasKey("/FontFile") || descriptor.hasKey("/FontFile2") ||
           descriptor.hasKey("/FontFile3");
}

// Hex form spares escaping parentheses and backslashes in the content stream: "Hi" becomes <4869>.
std::string hexString(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

// Orders the corners so that width and height cannot come out negative. Fewer than four entries
// give an empty vector, which the caller reports as no rectangle; an entry that is no number
// counts as 0.
std::vector<double> rectOf(Object widget) {
    Object rect = widget.getKey("/Rect");
    std::vector<double> r;
    if (rect.isArray())
        for (int i = 0; i < rect.getArrayNItems() && i < 4; ++i) {
            Object v = rect.getArrayItem(i);
            r.push_back(v.isNumber() ? v.getNumericValue() : 0);
        }
    if (r.size() != 4) return {};
    return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

// The field's value as text: a string, or the first string of an array (choice fields).
std::string valueText(Object value) {
    if (value.isArray() && value.getArrayNItems() > 0) value = value.getArrayItem(0);
    // Any other kind of value comes back empty, which the caller reports as no value.
    return value.isString() ? value.getUTF8Value() : std::string();
}

// The field's turn (MK R) in degrees: 0, 90, 180 or 270.
int fieldRotation(Object widget) {
    Object mk = widget.getKey("/MK");
    if (!mk.isDictionary() || !mk.getKey("/R").isInteger()) return 0;
    // The remainder keeps its sign in C++, so -90 stays -90 until 360 is added and it becomes 270;
    // 450 becomes 90. An angle that is no quarter turn counts as 0.
    int r = static_cast<int>(mk.getKey("/R").getIntValue() % 360);
    if (r < 0) r += 360;
    return r % 90 == 0 ? r : 0;
}

} // namespace

// Operands pile up until an operator uses them, and are then cleared, also after an operator that
// is not handled. "/Helv 10 Tf 0 g" gives font Helv, size 10 and a gray fill of 0. When an
// operator recurs, the last one counts.
DefaultAppearance parseDefaultAppearance(const std::string& da) {
    DefaultAppearance out;
    std::istringstream in(da);
    std::vector<std::string> operands;
    std::string token;
    while (in >> token) {
        // Names start with a slash and numbers with a digit, sign or point, so a leading letter
        // marks an operator.
        bool isOperator = !token.empty() && std::isalpha(static_cast<unsigned char>(token[0]));
        if (!isOperator) {
            operands.push_back(token);
            continue;
        }
        // Counts back from the end, 1 being the last operand, so each branch checks the number of
        // operands first. Text that is no number reads as 0.
        auto number = [&](size_t fromEnd) {
            return std::strtod(operands[operands.size() - fromEnd].c_str(), nullptr);
        };
        if (token == "Tf" && operands.size() >= 2 && operands[operands.size() - 2][0] == '/') {
            out.font = operands[operands.size() - 2].substr(1);
            // A negative size becomes 0, which makeTextFieldAppearance takes as a request for
            // automatic sizing.
            out.size = std::max(0.0, number(1));
        } else if (token == "g" && operands.size() >= 1) {
            out.colour = pdfNumber(number(1)) + " g";
        } else if (token == "rg" && operands.size() >= 3) {
            out.colour = pdfNumber(number(3)) + " " + pdfNumber(number(2)) + " " +
                         pdfNumber(number(1)) + " rg";
        } else if (token == "k" && operands.size() >= 4) {
            // CMYK becomes RGB as (1 - ink) * (1 - black) for each component: 0 1 1 0 gives 1 0 0,
            // pure red.
            double k = 1 - number(1);
            out.colour = pdfNumber((1 - number(4)) * k) + " " + pdfNumber((1 - number(3)) * k) +
                         " " + pdfNumber((1 - number(2)) * k) + " rg";
        }
        operands.clear();
    }
    return out;
}

// Fills each line with as many words as fit and starts a new one at every line break of the text.
// With characters one unit wide and maxWidth 5, "ab cd ef" gives "ab cd" and "ef". An empty
// paragraph gives an empty line, so blank lines keep their height.
std::vector<std::string> wrapText(const std::string& text, double maxWidth,
                                  const std::function<double(const std::string&)>& width) {
    std::vector<std::string> lines;
    std::string normalised = text;
    // getline splits at \n alone, so \r\n loses its \r and a lone \r turns into \n. After the
    // erase, position i holds the \n, and the loop steps past it.
    for (size_t i = 0; i < normalised.size(); ++i)
        if (normalised[i] == '\r') {
            if (i + 1 < normalised.size() && normalised[i + 1] == '\n') normalised.erase(i, 1);
            else normalised[i] = '\n';
        }
    std::istringstream paragraphs(normalised);
    std::string paragraph;
    while (std::getline(paragraphs, paragraph)) {
        std::string line;
        size_t pos = 0;
        // The last word ends at the paragraph's size, which puts pos one past it and ends the
        // loop.
        while (pos <= paragraph.size()) {
            size_t end = paragraph.find(' ', pos);
            if (end == std::string::npos) end = paragraph.size();
            std::string word = paragraph.substr(pos, end - pos);
            std::string candidate = line.empty() ? word : line + " " + word;
            if (line.empty() || width(candidate) <= maxWidth) {
                line = candidate;
            } else {
                lines.push_back(line);
                line = word;
            }
            // A word wider than the field is cut where it no longer fits (at least one
            // character a line, measured once each).
            if (line.size() > 1 && width(line) > maxWidth) {
                size_t start = 0;
                // Taking at least one character per piece keeps this moving even when maxWidth is
                // narrower than any character. At maxWidth 5 with unit widths, "abcdefgh" puts out
                // "abcde" and keeps "fgh" as the current line, which the next word may still join.
                while (start < line.size()) {
                    size_t cut = start;
                    double used = 0;
                    while (cut < line.size()) {
                        double w = width(line.substr(cut, 1));
                        if (cut > start && used + w > maxWidth) break;
                        used += w;
                        ++cut;
                    }
                    if (cut == line.size()) break; // the rest fits
                    lines.push_back(line.substr(start, cut - start));
                    start = cut;
                }
                line = line.substr(start);
            }
            pos = end + 1;
        }
        lines.push_back(line);
    }
    return lines;
}

Result<Object> makeTextFieldAppearance(PdfDocument& doc, Object widget, const FormContext& form) {
    std::string type = inheritedFieldValue(widget, "/FT").isName()
                           ? inheritedFieldValue(widget, "/FT").getName()
                           : "";
    Object flagsValue = inheritedFieldValue(widget, "/Ff");
    int flags = flagsValue.isInteger() ? flagsValue.getIntValueAsInt() : 0;
    // A /Ch field without the combo flag is a list box and is refused along with buttons and
    // signatures.
    if (type != "/Tx" && !(type == "/Ch" && (flags & kFlagCombo)))
        return fail("not a text field");
    // Drawing the value would put the password in plain sight on the page.
    if (flags & kFlagPassword) return fail("a password field");
    std::string value = valueText(inheritedFieldValue(widget, "/V"));
    if (value.empty()) return fail("no value");
    std::vector<double> rect = rectOf(widget);
    if (rect.empty()) return fail("no rectangle");
    double w = rect[2] - rect[0], h = rect[3] - rect[1];
    // A field turned by a quarter turn is laid out along its long side and turned by the
    // appearance's matrix; placing the appearance maps it back onto the rectangle.
    int rotation = fieldRotation(widget);
    // A field 20 wide and 100 high with a turn of 90 is laid out as 100 by 20.
    if (rotation == 90 || rotation == 270) std::swap(w, h);

    Object daValue = inheritedFieldValue(widget, "/DA");
    // A /DA found on the field or its ancestors replaces the form's entirely; the two are not
    // merged, so one without a font ends in the error below.
    DefaultAppearance da = parseDefaultAppearance(daValue.isString() ? daValue.getStringValue()
                                                                     : form.defaultAppearance);
    if (da.font.empty()) return fail("no font in the default appearance");
    Object resources = form.resources;
    Object fonts = resources.isDictionary() ? resources.getKey("/Font") : Object::newNull();
    Object fontRef = fonts.isDictionary() ? fonts.getKey("/" + da.font) : Object::newNull();
    Object font = fontRef;
    if (!font.isDictionary()) return fail("font /" + da.font + " not in the form resources");
    // A composite font keeps its widths in another form and may read several bytes per character,
    // which neither FontWidths nor the one-byte strings below can serve.
    if (font.getKey("/Subtype").unparseResolved() == "/Type0")
        return fail("font /" + da.font + " is a composite font");
    if (!isEmbedded(font)) return fail("font /" + da.font + " is not embedded");

    FontWidths widths(font);
    // Characters that WinAnsi lacks become question marks.
    std::string bytes = QUtil::utf8_to_win_ansi(value, '?');
    const double pad = 2;
    double room = w - 2 * pad;
    bool multiline = (flags & kFlagMultiline) && type == "/Tx";
    double size = da.size;
    if (size <= 0) {
        // A single line takes three quarters of the padded height, held between 4 and 12: a height
        // of 20 gives (20 - 4) * 0.75 = 12, a height of 12 gives 6.
        size = multiline ? 10 : std::clamp((h - 2 * pad) * 0.75, kMinSize, kAutoSizeMax);
        double textWidth = widths.width(bytes, size);
        // Text width grows in proportion to size, so one step is enough: text 200 wide at size 12
        // in a room of 100 gets size 6. At the minimum it may still be too wide, and the clip
        // below cuts it.
        if (!multiline && textWidth > room && textWidth > 0)
            size = std::max(kMinSize, size * room / textWidth);
    }
    auto measure = [&](const std::string& s) { return widths.width(s, size); };

    std::vector<std::string> lines = multiline ? wrapText(bytes, room, measure)
                                               : std::vector<std::string>{bytes};
    Object q = inheritedFieldValue(widget, "/Q");
    int quadding = q.isInteger() ? q.getIntValueAsInt() : 0;

    std::string content = "/Tx BMC\nq\n";
    Object mk = widget.getKey("/MK");
    // Background and border come before the clip and the text, so they lie beneath the text and
    // reach the field's edge. The border line is 1 wide and inset by 0.5, which keeps all of it
    // inside the box.
    if (mk.isDictionary()) {
        std::string bg = annotations::colourOperator(mk.getKey("/BG"), false);
        if (!bg.empty()) content += bg + " 0 0 " + pdfNumber(w) + " " + pdfNumber(h) + " re f\n";
        std::string bc = annotations::colourOperator(mk.getKey("/BC"), true);
        if (!bc.empty())
            content += bc + " 1 w 0.5 0.5 " + pdfNumber(w - 1) + " " + pdfNumber(h - 1) + " re S\n";
    }
    // W n turns the padded area into the clip without painting it. The name /F0 must match the
    // font entry written into the stream's resources below.
    content += pdfNumber(pad) + " " + pdfNumber(pad) + " " + pdfNumber(room) + " " +
               pdfNumber(h - 2 * pad) + " re W n\nBT\n/F0 " + pdfNumber(size) + " Tf\n" +
               da.colour + "\n";
    // The baseline: for several lines, 0.8 of the size below the top padding; for a single one,
    // near the middle. Height 20 and size 10 give 5 + 2.2 = 7.2.
    double y = multiline ? h - pad - size * 0.8 : (h - size) / 2 + size * 0.22;
    for (const std::string& line : lines) {
        if (y < -size) break; // lines below the field are clipped anyway
        double lineWidth = measure(line);
        // Left alignment, which also holds for any /Q other than 1 (centred) and 2 (right).
        double x = pad;
        if (quadding == 1) x = (w - lineWidth) / 2;
        if (quadding == 2) x = w - pad - lineWidth;
        // Tm sets an absolute position, so a line does not depend on where the one before it
        // ended.
        content += "1 0 0 1 " + pdfNumber(x) + " " + pdfNumber(y) + " Tm " + hexString(line) +
                   " Tj\n";
        y -= size * 1.15;
    }
    content += "ET\nQ\nEMC\n";

    // A few hundred bytes: stored uncompressed, cheaper than a compressor set up for each field.
    Object stream = doc.newPlainStream(content);
    Object dict = stream.getDict();
    dict.replaceKey("/Type", Object::newName("/XObject"));
    dict.replaceKey("/Subtype", Object::newName("/Form"));
    dict.replaceKey("/BBox", Object::parse("[ 0 0 " + pdfNumber(w) + " " + pdfNumber(h) + " ]"));
    // The turns leave the box partly at negative coordinates: 100 by 20 turned by 90 spans -20 to
    // 0 across and 0 to 100 up. No shift is added, since appearancePlacement moves the turned box
    // onto the rectangle.
    if (rotation == 90) dict.replaceKey("/Matrix", Object::parse("[ 0 1 -1 0 0 0 ]"));
    if (rotation == 180) dict.replaceKey("/Matrix", Object::parse("[ -1 0 0 -1 0 0 ]"));
    if (rotation == 270) dict.replaceKey("/Matrix", Object::parse("[ 0 -1 1 0 0 0 ]"));
    Object fontDict = Object::newDictionary();
    fontDict.replaceKey("/F0", fontRef);
    Object ownResources = Object::newDictionary();
    ownResources.replaceKey("/Font", fontDict);
    // With resources of its own, the stream is passed over by lendFormResources and carries just
    // the one font it uses.
    dict.replaceKey("/Resources", ownResources);
    return stream;
}

} // namespace nuvra::fixer::forms
