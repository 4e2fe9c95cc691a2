/*
 * Holds the help listing that the tests compare with the program's standard error, either as the
 * whole text or as its ending after an error message.
 */
#pragma once
// The exact option listing of restor, byte for byte.

namespace nuvra::cli::testing {

// Adjacent literals join with nothing between them, so the --output entry is one printed line
// although it spans two literals.
inline constexpr const char* kExpectedListing =
    "  -h, --help            Mostra questo menu di aiuto\n"
    "  -i, --input string    Percorso del file PDF in input (obbligatorio per CLI)\n"
    "      --json-out        Stampa i risultati su terminale in formato JSON invece che testo\n"
    "  -l, --level string    Livello di conformità PDF/A (B, U, A) (default \"B\")\n"
    "  -o, --output string   Percorso del file PDF in output (di default salva nella stessa "
    "directory con suffisso)\n"
    "      --receipt         Genera un file JSON di log/ricevuta dell'operazione\n"
    "      --subset-fonts    Incorpora solo i glifi usati dei font sostituiti (file più piccoli)\n"
    "      --ua              Applica anche correzioni strutturali PDF/UA\n";

} // namespace nuvra::cli::testing
