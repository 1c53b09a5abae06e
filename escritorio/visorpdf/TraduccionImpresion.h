// The print dialog's texts that Qt's own Spanish catalogue leaves in English
// (the "Opciones >>" part and the properties window), in Spanish.
#pragma once

namespace almacora::visorpdf {

// Installs once, above Qt's catalogue, the Spanish of the print dialog's texts
// that the catalogue lacks. The table was taken from the Qt the program is
// built with; under another Qt only the texts that still match are used, and
// the viewer's tests report the rest.
void InstalarTraduccionImpresion();

} // namespace almacora::visorpdf
