#pragma once
// The window's per-user preferences, kept in Qt's settings store under the application identifier.
// Each Preferences object opens the store anew, so any thread may use its own instance.

#include <QSettings>
#include <QString>

namespace nuvra::ui {

// Reverse-domain identifier that keys the preference store.
inline constexpr char kAppIdentifier[] = "com.nuvra.pdffix";

class Preferences {
public:
    Preferences();

    QString conformance() const; // "B" when absent
    void setConformance(const QString& level);
    bool pdfua() const;
    void setPdfua(bool on);
    QString outputDir() const; // empty when absent
    void setOutputDir(const QString& dir);
    bool eulaAccepted() const;
    void setEulaAccepted(bool accepted);
    bool hasLanguage() const;
    QString language() const; // "ita" when absent
    void setLanguage(const QString& code);
    bool langInitialized() const;
    void setLangInitialized(bool done);

    // Removes every stored preference (tests start from a clean store).
    void clear();

private:
    mutable QSettings m_store;
};

} // namespace nuvra::ui
