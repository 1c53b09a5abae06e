/*
 * Renders a title and text lines as a minimal PDF 1.4 file. The lines are split into pages of 48,
 * and each page gets its own content stream that repeats the title. All pages share one built-in
 * Helvetica font in WinAnsi encoding, and text outside Latin-1 is replaced. The objects are
 * serialized in number order while their byte offsets are recorded, and those offsets then form
 * the xref table that the trailer points to.
 */
#include "comun/Texto.h"
#include "escritorio/motor-demo/Demo.h"

#include <fmt/format.h>

namespace almacora::demo {

namespace {

// At 14 points of leading below the title, 48 lines fit on the 842-point page.
constexpr std::size_t LineasPorPagina = 48;

// A PDF literal string in WinAnsi: Latin-1 letters pass, the rest becomes "?".
std::string CadenaPdf(std::string_view ATexto) {
    std::string salida = "(";
    // Converting to UTF-16 lets each character be tested by code unit. Characters above U+00FF,
    // including surrogate pairs, become "?".
    for (const char16_t c : Utf8AUtf16(ATexto)) {
        // The backslash is added before the character itself, so "(" is written as "\(".
        if (c == '(' || c == ')' || c == '\\')
            salida += '\\';
        if (c >= 0x20 && c <= 0x7E)
            salida += static_cast<char>(c);
        else if (c >= 0xA0 && c <= 0xFF)
            salida += fmt::format("\\{:03o}", static_cast<unsigned>(c));
        else
            salida += '?';
    }
    return salida + ")";
}

} // namespace

std::string PdfDeTexto(const std::string& ATitulo, const std::vector<std::string>& ALineas) {
    std::vector<std::vector<std::string>> paginas;
    // The "paginas.empty()" condition forces at least one page, so an empty line list still yields
    // a page with the title. 100 lines give pages of 48, 48 and 4.
    for (std::size_t i = 0; i < ALineas.size() || paginas.empty(); i += LineasPorPagina)
        paginas.emplace_back(ALineas.begin() + std::min(i, ALineas.size()),
                             ALineas.begin() + std::min(i + LineasPorPagina, ALineas.size()));

    // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content per page.
    std::vector<std::string> objetos(3);
    std::string hijos;
    for (std::size_t p = 0; p < paginas.size(); ++p) {
        // Each page takes two object numbers, 4 + 2p for the page and 5 + 2p for its content,
        // which follow the three fixed objects.
        const std::size_t pagina = 4 + 2 * p;
        hijos += fmt::format("{} 0 R ", pagina);
        std::string contenido =
            "BT\n/F1 15 Tf\n50 800 Td\n" + CadenaPdf(ATitulo) + " Tj\n/F1 10 Tf\n0 -26 Td\n14 TL\n";
        for (const auto& linea : paginas[p])
            contenido += CadenaPdf(linea) + " '\n";
        contenido += "ET\n";
        objetos.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                                      "/Resources << /Font << /F1 3 0 R >> >> /Contents {} 0 R >>",
                                      pagina + 1));
        objetos.push_back(
            fmt::format("<< /Length {} >>\nstream\n{}endstream", contenido.size(), contenido));
    }
    // The fixed objects are filled after the loop because the page tree needs the list of kids
    // built there.
    objetos[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objetos[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", hijos, paginas.size());
    objetos[2] =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> posiciones;
    for (std::size_t i = 0; i < objetos.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the "N 0 obj" line,
        // as xref entries require.
        posiciones.push_back(pdf.size());
        pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objetos[i]);
    }
    const std::size_t xref = pdf.size();
    // Entry 0 is the mandatory free entry, which is why the count is one more than the number of
    // objects.
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objetos.size() + 1);
    for (const auto posicion : posiciones)
        pdf += fmt::format("{:010} 00000 n \n", posicion);
    pdf += fmt::format(
        "trailer\n<< /Size {} /Root 1 0 R /Info << /Producer {} >> >>\nstartxref\n{}\n%%EOF\n",
        objetos.size() + 1, CadenaPdf("Motor de demostración de Salariano"), xref);
    return pdf;
}

} // namespace almacora::demo
