/*
 * Maps typed getters and setters onto string keys of one QSettings store; a getter's fallback is
 * returned without being written, so reading leaves the store as it was.
 */
#include "ui/preferences.h"

namespace nuvra::ui {

// QSettings takes these as organisation and application name; changing either one would leave the
// values already saved behind.
Preferences::Preferences() : m_store(kAppIdentifier, "preferences") {}

QString Preferences::conformance() const {
    return m_store.value("conformance", "B").toString();
}
void Preferences::setConformance(const QString& level) {
    m_store.setValue("conformance", level);
}
bool Preferences::pdfua() const {
    return m_store.value("pdfua", false).toBool();
}
void Preferences::setPdfua(bool on) {
    m_store.setValue("pdfua", on);
}
QString Preferences::outputDir() const {
    return m_store.value("output_dir", "").toString();
}
void Preferences::setOutputDir(const QString& dir) {
    m_store.setValue("output_dir", dir);
}
bool Preferences::eulaAccepted() const {
    return m_store.value("eula_accepted", false).toBool();
}
void Preferences::setEulaAccepted(bool accepted) {
    m_store.setValue("eula_accepted", accepted);
}
// Tells a stored choice from the fallback, since language() answers "ita" both when that code was
// saved and when nothing was.
bool Preferences::hasLanguage() const {
    return m_store.contains("language");
}
QString Preferences::language() const {
    return m_store.value("language", "ita").toString();
}
void Preferences::setLanguage(const QString& code) {
    m_store.setValue("language", code);
}
bool Preferences::langInitialized() const {
    return m_store.value("lang_initialized", false).toBool();
}
void Preferences::setLangInitialized(bool done) {
    m_store.setValue("lang_initialized", done);
}
void Preferences::clear() {
    m_store.clear();
}

} // namespace nuvra::ui
