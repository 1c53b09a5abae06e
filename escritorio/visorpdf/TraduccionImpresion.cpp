/*
 * Supplies Spanish for a fixed set of print-dialog texts through a QTranslator. It answers only
 * exact (context, source) pairs found in a table and returns an empty string for everything else,
 * so the translators installed before it answer those. InstalarTraduccionImpresion adds it at most
 * once, as a child of the application object, which therefore owns it.
 */
#include "escritorio/visorpdf/TraduccionImpresion.h"

#include <QCoreApplication>
#include <QTranslator>
#include <cstring>

namespace almacora::visorpdf {

namespace {

// One table row: the context and source as Qt passes them, and the Spanish returned, stored as
// UTF-8.
struct TTextoTraducido {
    const char* Contexto;
    const char* Original;
    const char* Espanol;
};

// The sources as Qt 6.4 writes them (context, text); what Qt's catalogue
// already has is left to it.
constexpr TTextoTraducido Textos[] = {
    {"QPrintSettingsOutput", "Pages", "Páginas"},
    {"QPrintSettingsOutput",
     "Specify pages or ranges separated by commas. Ranges are specified by two numbers separated "
     "by a hyphen. E.g: 3,5-7,9 prints pages 3, 5, 6, 7 and 9.",
     "Indique páginas o intervalos separados por comas. Un intervalo son dos números unidos por "
     "un guion. Por ejemplo: 3,5-7,9 imprime las páginas 3, 5, 6, 7 y 9."},
    {"QPrintSettingsOutput", "Double Sided Printing", "Impresión a doble cara"},
    {"QPrintSettingsOutput", "Off", "No"},
    {"QPrintSettingsOutput", "Long side binding", "Encuadernado por el lado largo"},
    {"QPrintSettingsOutput", "Short side binding", "Encuadernado por el lado corto"},
    {"QPrintPropertiesWidget", "Advanced", "Avanzadas"},
    {"QPrintPropertiesWidget", "There are conflicts in some options. Please fix them.",
     "Algunas opciones son incompatibles entre sí. Corríjalas."},
    {"QPrintDialog", "There are conflicts in page setup options. Do you want to fix them?",
     "Hay opciones de página incompatibles entre sí. ¿Quiere corregirlas?"},
    {"QPrintDialog", "There are conflicts in some advanced options. Do you want to fix them?",
     "Hay opciones avanzadas incompatibles entre sí. ¿Quiere corregirlas?"},
    {"QPrintDialog", "Page Setup Conflicts", "Opciones de página incompatibles"},
    {"QPrintDialog", "Advanced Option Conflicts", "Opciones avanzadas incompatibles"},
    {"QPrintPropertiesDialog", "Advanced Option Conflicts", "Opciones avanzadas incompatibles"},
    {"QPrintPropertiesDialog",
     "There are conflicts in some advanced options. Do you want to fix them?",
     "Hay opciones avanzadas incompatibles entre sí. ¿Quiere corregirlas?"},
    {"QAbstractFileIconProvider", "Drive", "Unidad"},
    {"QAbstractFileIconProvider", "Folder", "Carpeta"},
};

class TTraduccionImpresion final : public QTranslator {
public:
    using QTranslator::QTranslator;
    // No file is loaded into it; it answers false so that it is not counted as empty.
    bool isEmpty() const override { return false; }
    QString translate(const char* AContexto, const char* AOriginal, const char*,
                      int) const override {
        // Without a context or a source there is nothing to match.
        if (!AContexto || !AOriginal)
            return {};
        // A linear scan comparing bytes; a source text worded differently by another Qt simply
        // finds no row.
        for (const TTextoTraducido& t : Textos)
            if (std::strcmp(t.Contexto, AContexto) == 0 && std::strcmp(t.Original, AOriginal) == 0)
                return QString::fromUtf8(t.Espanol);
        return {}; // Qt's catalogue answers
    }
};

} // namespace

void InstalarTraduccionImpresion() {
    auto* aplicacion = QCoreApplication::instance();
    // Does nothing without an application or when a direct child of this type already exists, so
    // calling it again adds no second copy.
    if (!aplicacion ||
        aplicacion->findChild<TTraduccionImpresion*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    // Installed last, so it is asked before the catalogues installed earlier.
    QCoreApplication::installTranslator(new TTraduccionImpresion(aplicacion));
}

} // namespace almacora::visorpdf
