/*
 * Holds the interface wording as in-memory maps and hands out read-only references to them. One
 * function per language builds a key-to-text map; translationTable() calls the five of them once
 * and files each result under its language code, while fixedTexts() keeps a separate map of
 * Italian texts that belongs to no language code. The language functions have internal linkage, so
 * readers reach a text through the two accessors at the bottom. Texts that take values carry %s
 * and %d placeholders, which tie each such entry to the arguments its callers pass.
 */
#include "ui/i18n_table.h"

namespace nuvra::ui {
namespace {

// Keys shared by every language whose text does not change.
constexpr const char *kWindowTitle = "Lumenara. Beacon - PDF/A Fix Tool";
// A rename has to touch more than this constant. kWindowTitle spells the same name out at its
// start instead of being built from it, and about_title and icons_credit repeat it as plain text
// in each language. Both constants serve the window_title and title entries of the language
// functions, which are therefore identical whatever the language. Being constexpr, they are ready
// before any dynamic initialisation runs, so even a static object's constructor can trigger the
// table build.
constexpr const char *kProductName = "Lumenara. Beacon";

// Builds the Italian map afresh on each call, so translationTable() calls it a single time and
// keeps the result. An entry fixes both the kind and the sequence of its arguments:
// processing_file with "a.pdf", 2 and 5 gives "Elaborazione: a.pdf (2 di 5)". Two arguments of one
// kind can be swapped unnoticed, as in completed_err_msg (completed count first, failed count
// second) or p7m_success_msg (file first, signers second).
TextMap italian() {
    // Adjacent literals are joined with nothing between them, so a piece that ends inside a
    // sentence carries its own trailing space; without it "utilizzarli per " and "convertirlo"
    // would run together. The accented letters, bullets and the warning sign reach the map as
    // bytes of plain narrow literals, so source and execution character sets must both be UTF-8. A
    // u8 prefix is no substitute: in C++20 it yields char8_t, which std::string does not take.
    return {
        {"window_title", kWindowTitle},
        {"title", kProductName},
        {"subtitle", "Rendi i tuoi PDF conformi allo standard PDF/A"},
        {"drag_drop", "Trascina qui i tuoi file PDF o P7M\noppure clicca per selezionarli"},
        {"select_file", "Seleziona file"},
        {"output_folder_title", "Cartella di destinazione"},
        {"output_default", "Predefinita (output/ accanto ai file sorgente)"},
        {"choose_output_folder", "Scegli cartella di destinazione"},
        {"use_default_output", "Usa cartella predefinita"},
        {"level", "Livello PDF/A:"},
        {"disclaimer_short",
         "⚠️ Nota: Questa utility converte e ottimizza i documenti PDF nel formato PDF/A-2, "
         "garantendone la conformità per l'archiviazione a lungo termine. Se un documento è "
         "generato da Google Docs usando gli stili, l'utility è in grado di utilizzarli per "
         "convertirlo in un formato conforme a PDF/UA-1."},
        {"disclaimer_btn", "Info Compatibilità"},
        {"disclaimer_title", "Riguardo la correzione"},
        {"disclaimer_full",
         "Questa applicazione elabora i file PDF per renderli conformi agli standard PDF/A e "
         "PDF/UA.\n\n"
         "Corregge i metadati mancanti (come l'OutputIntent), incorpora le risorse necessarie e "
         "ottimizza la struttura del documento. La correzione PDF/UA-1 migliora l'accessibilità "
         "aggiungendo tag adatti ai lettori di schermo.\n\n"
         "L'applicazione è progettata per elaborare in sicurezza PDF creati da molti tipi di "
         "software. Se a un file mancano requisiti critici (come i propri font), fa il possibile "
         "per ricostruirli oppure segnala che non può proseguire."},
        {"pdfa_info_title", "Qual è la differenza tra i livelli?"},
        {"pdfa_info_full",
         "• PDF/A-2B (Basic): preserva nel tempo l'aspetto visivo del documento.\n\n"
         "• PDF/A-2U (Unicode): come 2B, e in più tutto il testo è mappato in Unicode, così da "
         "poter essere cercato, selezionato e copiato anche in futuro.\n\n"
         "• PDF/A-2A (Accessible): come 2U, e aggiunge una struttura di tag corretta (Logical "
         "Structure Tree) per i lettori di schermo. Disponibile solo per documenti già creati con "
         "i tag di struttura.\n\n"
         "• Applica fix PDF/UA-1: prova a racchiudere gli elementi grafici orfani in tag "
         "Artifact per soddisfare PDF/UA-1 (sperimentale).\n\n"
         "Consiglio: scegli 2U se il testo deve restare ricercabile a lungo termine."},
        {"ua_check", "Applica fix sperimentale per PDF/UA-1 (Accessibilità)"},
        {"fix_btn", "Correggi e Salva"},
        {"clear_btn", "Pulisci lista"},
        {"err_no_pdf", "nessun file PDF o P7M valido selezionato"},
        {"warn_title", "Attenzione"},
        {"processing", "Elaborazione in corso"},
        {"init", "Inizializzazione..."},
        {"processing_file", "Elaborazione: %s (%d di %d)"},
        {"cancel", "Annulla"},
        {"cancelling", "Interruzione in corso: attendi la fine del file attuale..."},
        {"results_folder", "I file corretti sono nella cartella:\n%s"},
        {"results_next_to_originals",
         "I file corretti sono nella cartella output/ accanto a ciascun originale."},
        {"open_folder", "Apri cartella"},
        {"error_title", "Errore"},
        {"canceled", "Annullato"},
        {"canceled_msg", "Operazione interrotta.\n%d file completati."},
        {"completed", "Completato"},
        {"completed_msg",
         "Tutti i %d file sono stati corretti e salvati nelle rispettive cartelle output/."},
        {"completed_err_msg",
         "Processo terminato.\n%d file completati.\n%d file hanno riscontrato errori."},
        {"language_settings", "Impostazioni Lingua"},
        {"info_btn", "Info"},
        {"about_btn", "Informazioni"},
        {"about_title", "Lumenara. Beacon - Strumento di correzione PDF/A"},
        {"about_copyright",
         "© 2025 Lumenara. Tutti i diritti riservati.\n\n"
         "PDF/A e PDF/UA sono standard ISO; i loro nomi sono usati a solo scopo descrittivo."},
        {"icons_credit", "Icone e illustrazioni disegnate dal team di Lumenara. Beacon."},
        {"fix_save", "Correggi e Salva in output/"},
        {"output_folder_label", "Cartella di output: %s"},
        {"opt_check", "Ottimizza PDF (Riduci dimensione file)"},
        {"pdfa_check", "Converti in formato PDF/A"},
        {"save", "Salva"},
        {"completed_err", "Completato con errori"},
        {"files_ready", "%d file caricati e pronti per la correzione"},
        {"err_mkdir", "impossibile creare la cartella di output: %s"},
        {"warn_no_file", "Carica prima almeno un file PDF o P7M."},
        {"language", "Lingua:"},
        {"about_disclaimer", "Avvertenze e Copyright"},
        {"pades_warning",
         "Il file '%s' contiene firme digitali (PAdES).\nL'ottimizzazione del file (PDF/A) "
         "modificherà la struttura del documento e INVALIDERÀ la firma esistente.\n\nVuoi "
         "procedere comunque con la conversione?"},
        {"p7m_success", "File P7M estratto"},
        {"p7m_success_msg",
         "Il file '%s' è stato firmato da:\n%s\n\nIl PDF originale è stato estratto e aggiunto "
         "alla coda per la correzione PDF/A."},
    };
}

// Entries here match the Italian ones in placeholder kind and order and must go on doing so,
// because tr() passes the same arguments whatever the language: 4 and 2 for completed_err_msg read
// "4 files completed." and "2 files encountered errors." A sentence that wants its values in
// another order has to be reworded, since %s and %d carry no position numbers. The map is
// independent of the others, so a key added in one function appears in that language alone.
TextMap english() {
    // The order of the entries is free, because std::map sorts by key: about_btn comes first in a
    // walk and window_title last, wherever they stand in the list. A key written twice compiles
    // and leaves just one of the two texts in the map, so search the list before adding a key.
    // about_title has the same wording as kWindowTitle here but is a literal of its own, and a
    // change to one does not reach the other.
    return {
        {"window_title", kWindowTitle},
        {"title", kProductName},
        {"subtitle", "Make your PDFs compliant with the PDF/A standard"},
        {"drag_drop", "Drag and drop your PDF or P7M files here\nor click to select them"},
        {"select_file", "Select File"},
        {"output_folder_title", "Destination folder"},
        {"output_default", "output/ folder next to source files"},
        {"choose_output_folder", "Choose output folder"},
        {"use_default_output", "Use default folder"},
        {"level", "PDF/A Level:"},
        {"disclaimer_short",
         "⚠️ Note: This utility converts and optimizes PDF documents into PDF/A-2 format, "
         "ensuring compliance for long-term archiving. If a document is generated by Google Docs "
         "using styles, the utility can use them to convert it to a PDF/UA-1 compliant format."},
        {"disclaimer_btn", "Compatibility Info"},
        {"disclaimer_title", "About the Fix"},
        {"disclaimer_full",
         "This application processes PDF files so that they comply with the PDF/A and PDF/UA "
         "standards.\n\n"
         "It corrects missing metadata (such as the OutputIntent), embeds the necessary "
         "resources and optimizes the document structure. The PDF/UA-1 fix improves "
         "accessibility by adding suitable tags for screen readers.\n\n"
         "The application is designed to safely process PDFs produced by many kinds of "
         "software. When a file lacks critical requirements (such as its own fonts), it does its "
         "best to rebuild them or reports that it cannot continue."},
        {"pdfa_info_title", "What's the difference?"},
        {"pdfa_info_full",
         "• PDF/A-2B (Basic): preserves the visual appearance of the document over time.\n\n"
         "• PDF/A-2U (Unicode): like 2B, and all text is also mapped to Unicode, so that it can "
         "later be searched, selected and copied.\n\n"
         "• PDF/A-2A (Accessible): like 2U, and adds a correct tag structure (Logical Structure "
         "Tree) for screen readers. Only available for documents already created with structure "
         "tags.\n\n"
         "• Apply PDF/UA-1 fix: tries to wrap orphaned graphic elements in Artifact tags to meet "
         "PDF/UA-1 (experimental).\n\n"
         "Tip: choose 2U if the text must remain searchable in the long term."},
        {"ua_check", "Apply experimental fix for PDF/UA-1 (Accessibility)"},
        {"fix_btn", "Fix and Save"},
        {"clear_btn", "Clear list"},
        {"err_no_pdf", "no valid PDF or P7M file selected"},
        {"warn_title", "Warning"},
        {"processing", "Processing"},
        {"init", "Initializing..."},
        {"processing_file", "Processing: %s (%d of %d)"},
        {"cancel", "Cancel"},
        {"cancelling", "Stopping: waiting for the current file to finish..."},
        {"results_folder", "The fixed files are in the folder:\n%s"},
        {"results_next_to_originals",
         "The fixed files are in the output/ folder next to each original."},
        {"open_folder", "Open folder"},
        {"error_title", "Error"},
        {"canceled", "Canceled"},
        {"canceled_msg", "Operation aborted.\n%d files completed."},
        {"completed", "Completed"},
        {"completed_msg",
         "All %d files have been fixed and saved in their respective output/ folders."},
        {"completed_err_msg",
         "Process finished.\n%d files completed.\n%d files encountered errors."},
        {"language_settings", "Language Settings"},
        {"info_btn", "Info"},
        {"about_btn", "About"},
        {"about_title", "Lumenara. Beacon - PDF/A Fix Tool"},
        {"about_copyright",
         "© 2025 Lumenara. All rights reserved.\n\n"
         "PDF/A and PDF/UA are ISO standards; their names are used for description only."},
        {"icons_credit", "Icons and artwork drawn by the Lumenara. Beacon team."},
        {"fix_save", "Fix and Save in output/"},
        {"output_folder_label", "Output folder: %s"},
        {"opt_check", "Optimize PDF (Reduce file size)"},
        {"pdfa_check", "Convert to PDF/A format"},
        {"save", "Save"},
        {"completed_err", "Completed with errors"},
        {"files_ready", "%d files loaded and ready to be fixed"},
        {"err_mkdir", "cannot create output folder: %s"},
        {"warn_no_file", "Please load at least one PDF or P7M first."},
        {"language", "Language:"},
        {"about_disclaimer", "Disclaimer & Copyright"},
        {"pades_warning",
         "The file '%s' contains digital signatures (PAdES).\nOptimizing the file (PDF/A) will "
         "modify the document structure and INVALIDATE the existing signature.\n\nDo you want to "
         "proceed with the conversion anyway?"},
        {"p7m_success", "P7M File Extracted"},
        {"p7m_success_msg",
         "The file '%s' was signed by:\n%s\n\nThe original PDF has been extracted and added to "
         "the queue for PDF/A correction."},
    };
}

// Addresses the user formally ("vos", "choisissez", "Veuillez") and names button actions in the
// infinitive, as in "Annuler"; new entries need the same tone. The space before a colon, semicolon
// or question mark is French typography and part of the text: output_folder_label with "/tmp/out"
// gives "Dossier de sortie : /tmp/out". The labels level and language end in their own colon in
// each of the five maps, so a colon added at display would show twice.
TextMap french() {
    // Several texts describe how the program behaves and have to change with it, in each language.
    // cancelling tells the user that the current file is still finished, which holds only if a
    // stop takes effect between files; pdfa_info_full says that level 2A is limited to documents
    // that already have structure tags. A double line feed in the long texts leaves an empty line
    // between paragraphs, and the bullets are ordinary characters, not list markup.
    return {
        {"window_title", kWindowTitle},
        {"title", kProductName},
        {"subtitle", "Rendez vos PDF conformes à la norme PDF/A"},
        {"drag_drop", "Glissez-déposez les fichiers PDF ici"},
        {"select_file", "Sélectionner un fichier"},
        {"output_folder_title", "Dossier de destination"},
        {"output_default", "dossier output/ à côté des fichiers source"},
        {"choose_output_folder", "Choisir le dossier"},
        {"use_default_output", "Dossier par défaut"},
        {"level", "Niveau PDF/A :"},
        {"disclaimer_short",
         "⚠️ Remarque : cet utilitaire convertit et optimise les documents PDF au format "
         "PDF/A-2, en garantissant leur conformité pour l'archivage à long terme. Si un document "
         "est généré par Google Docs avec des styles, l'utilitaire peut les utiliser pour le "
         "convertir dans un format conforme à PDF/UA-1."},
        {"disclaimer_btn", "Infos de compatibilité"},
        {"disclaimer_title", "À propos de la correction"},
        {"disclaimer_full",
         "Cette application traite les fichiers PDF afin qu'ils soient conformes aux normes "
         "PDF/A et PDF/UA.\n\n"
         "Elle corrige les métadonnées manquantes (comme l'OutputIntent), incorpore les "
         "ressources nécessaires et optimise la structure du document. La correction PDF/UA-1 "
         "améliore l'accessibilité en ajoutant des balises adaptées aux lecteurs d'écran.\n\n"
         "L'application est conçue pour traiter en toute sécurité des PDF produits par de "
         "nombreux logiciels. Lorsqu'un fichier ne remplit pas des conditions essentielles (comme "
         "ses propres polices), elle fait de son mieux pour les reconstruire ou indique qu'elle "
         "ne peut pas continuer."},
        {"pdfa_info_title", "Quelle est la différence entre les niveaux ?"},
        {"pdfa_info_full",
         "• PDF/A-2B (Basic) : préserve dans le temps l'apparence visuelle du document.\n\n"
         "• PDF/A-2U (Unicode) : comme 2B, et tout le texte est en plus associé à Unicode, afin "
         "de pouvoir être recherché, sélectionné et copié plus tard.\n\n"
         "• PDF/A-2A (Accessible) : comme 2U, et ajoute une structure de balises correcte "
         "(Logical Structure Tree) pour les lecteurs d'écran. Disponible uniquement pour les "
         "documents déjà créés avec des balises de structure.\n\n"
         "• Appliquer la correction PDF/UA-1 : tente d'envelopper les éléments graphiques "
         "orphelins dans des balises Artifact pour satisfaire PDF/UA-1 (expérimental).\n\n"
         "Conseil : choisissez 2U si le texte doit rester consultable par recherche à long "
         "terme."},
        {"ua_check", "Appliquer la correction expérimentale PDF/UA-1 (Accessibilité)"},
        {"fix_btn", "Corriger et enregistrer"},
        {"clear_btn", "Vider la liste"},
        {"err_no_pdf", "aucun fichier PDF valide sélectionné"},
        {"warn_title", "Attention"},
        {"processing", "Traitement en cours"},
        {"init", "Initialisation..."},
        {"processing_file", "Traitement : %s (%d sur %d)"},
        {"cancel", "Annuler"},
        {"cancelling", "Arrêt en cours : attente de la fin du fichier actuel..."},
        {"results_folder", "Les fichiers corrigés se trouvent dans le dossier :\n%s"},
        {"results_next_to_originals",
         "Les fichiers corrigés se trouvent dans le dossier output/ à côté de chaque original."},
        {"open_folder", "Ouvrir le dossier"},
        {"error_title", "Erreur"},
        {"canceled", "Annulé"},
        {"canceled_msg", "Opération interrompue.\n%d fichiers terminés."},
        {"completed", "Terminé"},
        {"completed_msg",
         "Les %d fichiers ont tous été corrigés et enregistrés dans leurs dossiers output/ "
         "respectifs."},
        {"completed_err_msg",
         "Traitement terminé.\n%d fichiers terminés.\n%d fichiers ont rencontré des erreurs."},
        {"language_settings", "Paramètres de langue"},
        {"info_btn", "Infos"},
        {"about_btn", "À propos"},
        {"about_title", "Lumenara. Beacon - Outil de correction PDF/A"},
        {"about_copyright",
         "© 2025 Lumenara. Tous droits réservés.\n\n"
         "PDF/A et PDF/UA sont des normes ISO ; leurs noms ne sont utilisés qu'à titre "
         "descriptif."},
        {"icons_credit", "Icônes et illustrations dessinées par l'équipe Lumenara. Beacon."},
        {"fix_save", "Corriger et enregistrer dans output/"},
        {"output_folder_label", "Dossier de sortie : %s"},
        {"opt_check", "Optimiser le PDF (réduire la taille du fichier)"},
        {"pdfa_check", "Convertir au format PDF/A"},
        {"save", "Enregistrer"},
        {"completed_err", "Terminé avec des erreurs"},
        {"files_ready", "%d fichiers chargés et prêts à être corrigés"},
        {"err_mkdir", "impossible de créer le dossier de sortie : %s"},
        {"warn_no_file", "Veuillez d'abord charger au moins un fichier PDF ou P7M."},
        {"language", "Langue :"},
        {"about_disclaimer", "Avertissement et copyright"},
    };
}

// Addresses the user with the formal "Sie" and, like the other maps, keeps Basic, Unicode,
// Accessible, Logical Structure Tree and Artifact in English, so these terms read the same in each
// language. The folder name output/ also stays as it is: it stands in output_default,
// results_next_to_originals, completed_msg and fix_save of each language, so a different folder
// name means editing all of those.
TextMap german() {
    // The words around a placeholder may follow the grammar of the language as long as the values
    // keep their order: completed_msg with 12 reads "Alle 12 Dateien wurden korrigiert und in
    // ihren jeweiligen output/-Ordnern gespeichert." The hyphen after output/ comes from German
    // compounding and is not part of the path. Where that text is split between two literals no
    // line break appears on screen; only a \n inside a literal makes one.
    return {
        {"window_title", kWindowTitle},
        {"title", kProductName},
        {"subtitle", "Machen Sie Ihre PDFs konform mit dem PDF/A-Standard"},
        {"drag_drop", "PDF-Dateien hierher ziehen und ablegen"},
        {"select_file", "Datei auswählen"},
        {"output_folder_title", "Zielordner"},
        {"output_default", "Ordner output/ neben den Quelldateien"},
        {"choose_output_folder", "Zielordner wählen"},
        {"use_default_output", "Standardordner"},
        {"level", "PDF/A-Stufe:"},
        {"disclaimer_short",
         "⚠️ Hinweis: Dieses Programm konvertiert und optimiert PDF-Dokumente in das Format "
         "PDF/A-2 und stellt so die Konformität für die Langzeitarchivierung sicher. Wurde ein "
         "Dokument mit Google Docs unter Verwendung von Formatvorlagen erstellt, kann das "
         "Programm diese nutzen, um es in ein PDF/UA-1-konformes Format zu konvertieren."},
        {"disclaimer_btn", "Kompatibilitätsinfo"},
        {"disclaimer_title", "Über die Korrektur"},
        {"disclaimer_full",
         "Diese Anwendung verarbeitet PDF-Dateien so, dass sie den Standards PDF/A und PDF/UA "
         "entsprechen.\n\n"
         "Sie ergänzt fehlende Metadaten (etwa den OutputIntent), bettet die nötigen Ressourcen "
         "ein und optimiert die Dokumentstruktur. Die PDF/UA-1-Korrektur verbessert die "
         "Barrierefreiheit, indem sie passende Tags für Bildschirmleser hinzufügt.\n\n"
         "Die Anwendung ist dafür ausgelegt, PDFs aus vielen verschiedenen Programmen sicher zu "
         "verarbeiten. Fehlen einer Datei wesentliche Voraussetzungen (etwa ihre eigenen "
         "Schriften), versucht sie nach Kräften, diese wiederherzustellen, oder meldet, dass sie "
         "nicht fortfahren kann."},
        {"pdfa_info_title", "Was ist der Unterschied zwischen den Stufen?"},
        {"pdfa_info_full",
         "• PDF/A-2B (Basic): bewahrt das visuelle Erscheinungsbild des Dokuments dauerhaft.\n\n"
         "• PDF/A-2U (Unicode): wie 2B, zusätzlich ist der gesamte Text auf Unicode abgebildet, "
         "sodass er später durchsucht, markiert und kopiert werden kann.\n\n"
         "• PDF/A-2A (Accessible): wie 2U, zusätzlich mit einer korrekten Tag-Struktur (Logical "
         "Structure Tree) für Bildschirmleser. Nur für Dokumente verfügbar, die bereits mit "
         "Struktur-Tags erstellt wurden.\n\n"
         "• PDF/UA-1-Korrektur anwenden: versucht, verwaiste Grafikelemente in Artifact-Tags zu "
         "fassen, um PDF/UA-1 zu erfüllen (experimentell).\n\n"
         "Tipp: Wählen Sie 2U, wenn der Text langfristig durchsuchbar bleiben muss."},
        {"ua_check", "Experimentelle PDF/UA-1-Korrektur anwenden (Barrierefreiheit)"},
        {"fix_btn", "Korrigieren und speichern"},
        {"clear_btn", "Liste leeren"},
        {"err_no_pdf", "keine gültige PDF-Datei ausgewählt"},
        {"warn_title", "Warnung"},
        {"processing", "Verarbeitung läuft"},
        {"init", "Initialisierung..."},
        {"processing_file", "Verarbeitung: %s (%d von %d)"},
        {"cancel", "Abbrechen"},
        {"cancelling", "Wird abgebrochen: Warten auf das Ende der aktuellen Datei..."},
        {"results_folder", "Die korrigierten Dateien befinden sich im Ordner:\n%s"},
        {"results_next_to_originals",
         "Die korrigierten Dateien befinden sich im Ordner output/ neben jedem Original."},
        {"open_folder", "Ordner öffnen"},
        {"error_title", "Fehler"},
        {"canceled", "Abgebrochen"},
        {"canceled_msg", "Vorgang abgebrochen.\n%d Dateien fertiggestellt."},
        {"completed", "Abgeschlossen"},
        {"completed_msg",
         "Alle %d Dateien wurden korrigiert und in ihren jeweiligen output/-Ordnern "
         "gespeichert."},
        {"completed_err_msg",
         "Vorgang beendet.\n%d Dateien fertiggestellt.\n%d Dateien hatten Fehler."},
        {"language_settings", "Spracheinstellungen"},
        {"info_btn", "Info"},
        {"about_btn", "Über"},
        {"about_title", "Lumenara. Beacon - PDF/A-Korrekturwerkzeug"},
        {"about_copyright",
         "© 2025 Lumenara. Alle Rechte vorbehalten.\n\n"
         "PDF/A und PDF/UA sind ISO-Normen; ihre Namen dienen nur der Beschreibung."},
        {"icons_credit", "Symbole und Grafiken gezeichnet vom Team von Lumenara. Beacon."},
        {"fix_save", "Korrigieren und in output/ speichern"},
        {"output_folder_label", "Ausgabeordner: %s"},
        {"opt_check", "PDF optimieren (Dateigröße verringern)"},
        {"pdfa_check", "In das PDF/A-Format konvertieren"},
        {"save", "Speichern"},
        {"completed_err", "Mit Fehlern abgeschlossen"},
        {"files_ready", "%d Dateien geladen und bereit zur Korrektur"},
        {"err_mkdir", "Ausgabeordner kann nicht erstellt werden: %s"},
        {"warn_no_file", "Bitte laden Sie zuerst mindestens eine PDF- oder P7M-Datei."},
        {"language", "Sprache:"},
        {"about_disclaimer", "Haftungsausschluss und Copyright"},
    };
}

// Speaks to the user informally ("Haz", "elige", "Carga"), as the Italian map does and unlike the
// French and German ones. PDF takes no plural ending in Spanish, so "tus PDF" is right as it
// stands, and a question opens with its own inverted mark, as in pdfa_info_title.
TextMap spanish() {
    // The braces build the TextMap straight into the caller's return object. Each element is a
    // pair of std::string made from the literals, the shared title constants included, so the
    // finished map owns its bytes and does not point back at them. An empty text would still count
    // as a present key, and a null pointer must not stand in a pair, because std::string cannot be
    // built from one.
    return {
        {"window_title", kWindowTitle},
        {"title", kProductName},
        {"subtitle", "Haz que tus PDF cumplan el estándar PDF/A"},
        {"drag_drop", "Arrastra y suelta archivos PDF aquí"},
        {"select_file", "Seleccionar archivo"},
        {"output_folder_title", "Carpeta de destino"},
        {"output_default", "carpeta output/ junto a los archivos de origen"},
        {"choose_output_folder", "Elegir carpeta de destino"},
        {"use_default_output", "Carpeta predeterminada"},
        {"level", "Nivel PDF/A:"},
        {"disclaimer_short",
         "⚠️ Nota: esta utilidad convierte y optimiza documentos PDF al formato PDF/A-2, "
         "garantizando su conformidad para el archivo a largo plazo. Si un documento ha sido "
         "generado con Google Docs usando estilos, la utilidad puede aprovecharlos para "
         "convertirlo a un formato conforme con PDF/UA-1."},
        {"disclaimer_btn", "Info de compatibilidad"},
        {"disclaimer_title", "Acerca de la corrección"},
        {"disclaimer_full",
         "Esta aplicación procesa archivos PDF para que cumplan los estándares PDF/A y "
         "PDF/UA.\n\n"
         "Corrige los metadatos que faltan (como el OutputIntent), incrusta los recursos "
         "necesarios y optimiza la estructura del documento. La corrección PDF/UA-1 mejora la "
         "accesibilidad añadiendo etiquetas adecuadas para los lectores de pantalla.\n\n"
         "La aplicación está pensada para procesar con seguridad PDF creados por muchos tipos de "
         "software. Cuando a un archivo le faltan requisitos críticos (como sus propias fuentes), "
         "hace lo posible por reconstruirlos o indica que no puede continuar."},
        {"pdfa_info_title", "¿Cuál es la diferencia entre los niveles?"},
        {"pdfa_info_full",
         "• PDF/A-2B (Basic): conserva en el tiempo el aspecto visual del documento.\n\n"
         "• PDF/A-2U (Unicode): como 2B, y además todo el texto se asigna a Unicode, para que "
         "más adelante se pueda buscar, seleccionar y copiar.\n\n"
         "• PDF/A-2A (Accessible): como 2U, y añade una estructura de etiquetas correcta "
         "(Logical Structure Tree) para los lectores de pantalla. Solo está disponible para "
         "documentos ya creados con etiquetas de estructura.\n\n"
         "• Aplicar corrección PDF/UA-1: intenta envolver los elementos gráficos huérfanos en "
         "etiquetas Artifact para cumplir PDF/UA-1 (experimental).\n\n"
         "Consejo: elige 2U si el texto debe poder buscarse a largo plazo."},
        {"ua_check", "Aplicar corrección experimental PDF/UA-1 (Accesibilidad)"},
        {"fix_btn", "Corregir y guardar"},
        {"clear_btn", "Vaciar lista"},
        {"err_no_pdf", "no se ha seleccionado ningún archivo PDF válido"},
        {"warn_title", "Atención"},
        {"processing", "Procesando"},
        {"init", "Inicializando..."},
        {"processing_file", "Procesando: %s (%d de %d)"},
        {"cancel", "Cancelar"},
        {"cancelling", "Deteniendo: esperando a que termine el archivo actual..."},
        {"results_folder", "Los archivos corregidos están en la carpeta:\n%s"},
        {"results_next_to_originals",
         "Los archivos corregidos están en la carpeta output/ junto a cada original."},
        {"open_folder", "Abrir carpeta"},
        {"error_title", "Error"},
        {"canceled", "Cancelado"},
        {"canceled_msg", "Operación interrumpida.\n%d archivos completados."},
        {"completed", "Completado"},
        {"completed_msg",
         "Los %d archivos se han corregido y guardado en sus respectivas carpetas output/."},
        {"completed_err_msg",
         "Proceso terminado.\n%d archivos completados.\n%d archivos han tenido errores."},
        {"language_settings", "Configuración de idioma"},
        {"info_btn", "Info"},
        {"about_btn", "Acerca de"},
        {"about_title", "Lumenara. Beacon - Herramienta de corrección PDF/A"},
        {"about_copyright",
         "© 2025 Lumenara. Todos los derechos reservados.\n\n"
         "PDF/A y PDF/UA son normas ISO; sus nombres se usan solo con fines descriptivos."},
        {"icons_credit", "Iconos e ilustraciones dibujados por el equipo de Lumenara. Beacon."},
        {"fix_save", "Corregir y guardar en output/"},
        {"output_folder_label", "Carpeta de salida: %s"},
        {"opt_check", "Optimizar PDF (reducir el tamaño del archivo)"},
        {"pdfa_check", "Convertir a formato PDF/A"},
        {"save", "Guardar"},
        {"completed_err", "Completado con errores"},
        {"files_ready", "%d archivos cargados y listos para corregir"},
        {"err_mkdir", "no se puede crear la carpeta de salida: %s"},
        {"warn_no_file", "Carga primero al menos un archivo PDF o P7M."},
        {"language", "Idioma:"},
        {"about_disclaimer", "Aviso legal y copyright"},
    };
}

} // namespace

// Serves the texts that bypass the language choice, in a map of the same type as one language's.
// None of its keys occurs in a language map, so a text must be asked for in the right place:
// update_available is absent from translationTable(), and cancel is absent here. Moving a text to
// the translated set means taking it out of this list, writing it in each language function and
// changing its callers from fixedText to lookup or tr.
const TextMap& fixedTexts() {
    // In the two detail texts with two values, the first goes before the colon and the second into
    // the parentheses: "a.pdf" and "disk full" give "a.pdf: Errore di processamento (disk full)".
    // overwrite_one takes a text but overwrite_many a number, so they cannot share one set of
    // arguments. update_available wants the version first and the download place second. Some
    // entries write an accent as an apostrophe (gia', verra'), but update_available has a real
    // "È", so UTF-8 matters here as well.
    static const TextMap texts = {
        {"overwrite_one", "Il file di output esiste gia':\n%s\n\nVuoi sostituirlo?"},
        {"overwrite_many", "Sono stati trovati %d file di output gia' esistenti.\nVuoi "
                           "sostituirli?\n\nLa scelta verra' applicata a tutti i file in "
                           "conflitto."},
        {"detail_output_folder", "%s: Errore creazione cartella di output (%s)"},
        {"detail_processing", "%s: Errore di processamento (%s)"},
        {"detail_output_exists", "%s: file di output gia' esistente, conversione saltata"},
        {"update_title", "Aggiornamento Disponibile"},
        {"update_available", "È disponibile una nuova versione (%s).\nScaricala su:\n%s"},
        {"terms_copied_title", "Copiato"},
        {"terms_copied", "EULA copiato negli appunti"},
    };
    // The reference stays valid until static destruction at program exit, so callers may hold on
    // to it or to a text inside it. Being const, the map offers no operator[]; a reader uses find,
    // which tells an unknown key apart, or at, which throws for one.
    return texts;
}

// Gives access to the whole table, from which a reader picks first the language map and then the
// key; either may be absent. To add a language, write another function like the five above and
// give it an entry here. languages() and languageForLocaleTag() have to know the new code as well,
// or the map exists without being offered or picked at first start. Calls after the first cost
// little more than a check that the table is built.
const TranslationTable& translationTable() {
    // C++ runs this initialiser once and makes other threads arriving meanwhile wait for it; if it
    // throws, for instance on lack of memory, the next call starts over. The maps are copied out
    // of the braced list, a cost paid that single time. Codes must match a Lang character for
    // character: "esp" is not the ISO 639 code for Spanish ("spa"), so neither that nor "es" finds
    // the map. A walk goes deu, eng, esp, fra, ita, whatever the order written here.
    static const TranslationTable table = {
        {"ita", italian()}, {"eng", english()}, {"fra", french()},
        {"deu", german()},  {"esp", spanish()},
    };
    // Handing out a reference avoids copying five maps at each lookup; a caller that writes auto
    // instead of const auto& makes that copy after all. Since the table is not altered once built,
    // concurrent reads need no lock.
    return table;
}

} // namespace nuvra::ui
