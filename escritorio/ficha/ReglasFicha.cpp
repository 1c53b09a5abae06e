/*
 * Holds the desk's rules over a ficha: how keys are labelled and element rows titled, how scalars
 * are shown as text, and how entered text becomes a stored value. It also builds the blank rows
 * added to known lists and names the keys with special roles. ISO 8601 dates are parsed into
 * seconds from the epoch, which the four-week test uses to compare a contract's start and end. The
 * functions keep no state; they only read the values passed in, except PlantillaFila, which builds
 * new ones.
 */
#include "escritorio/ficha/ReglasFicha.h"

#include "comun/Errores.h"
#include "comun/Texto.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace almacora {

namespace {

template <std::size_t N>
bool EnLista(std::string_view AClave, const std::array<std::string_view, N>& ALista) {
    return std::find(ALista.begin(), ALista.end(), AClave) != ALista.end();
}

// Members whose text is a decimal amount: ValorDesdeTexto turns their commas into points, and
// EsClaveDecimal reports them.
constexpr std::array<std::string_view, 8> ClavesDecimales = {
    "precio",       "unidades", "base",  "tipo_trabajador",
    "tipo_empresa", "importe",  "valor", "exento_irpf"};
// Members that hold dates, unless they sit inside a liquidacion section, as EsClaveFecha decides.
constexpr std::array<std::string_view, 10> ClavesFecha = {
    "fecha_pago", "fecha_contable", "desde",       "hasta",          "inicio",
    "fin",        "nacimiento",     "firma_fecha", "contrato_fecha", "fecha"};

// ASCII folding plus the accented capital I, so that "SÍ" and "sí" both match "Sí".
std::string PlegarSiNo(std::string_view ATexto) {
    // MinusculasAscii leaves non-ASCII bytes as they are, so this one two-byte sequence is
    // rewritten by hand. The search resumes after the rewritten pair.
    std::string plegado = MinusculasAscii(ATexto);
    for (std::size_t i = 0; (i = plegado.find("\xC3\x8D", i)) != std::string::npos; i += 2)
        plegado[i + 1] = '\xAD';
    return plegado;
}

TValorJson
ObjetoDeTextos(std::initializer_list<std::pair<std::string_view, std::string_view>> APares) {
    // Members keep the order given. A repeated key would, through Asignar, replace the earlier
    // value in its first place.
    TValorJson objeto = TValorJson::Objeto();
    for (const auto& [clave, valor] : APares)
        objeto.Asignar(clave, TValorJson::Texto(std::string(valor)));
    return objeto;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t DiasCiviles(std::int64_t AAno, unsigned AMes, unsigned ADia) {
    // Counts years from March so the leap day falls last and doy needs no leap correction. era is
    // the 400-year cycle of 146097 days, floored for negative years. Traced for AAno 1970, AMes 1,
    // ADia 1: AAno becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 -
    // 719468 gives 0.
    AAno -= AMes <= 2;
    const std::int64_t era = (AAno >= 0 ? AAno : AAno - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(AAno - era * 400);
    const unsigned doy = (153 * (AMes + (AMes > 2 ? -3 : 9)) + 2) / 5 + ADia - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool Bisiesto(int AAno) {
    return (AAno % 4 == 0 && AAno % 100 != 0) || AAno % 400 == 0;
}

int DiasDelMes(int AAno, int AMes) {
    static constexpr int Dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // AMes must be 1 to 12; LeerFechaIso checks the month before calling.
    return AMes == 2 && Bisiesto(AAno) ? 29 : Dias[AMes - 1];
}

// Reads exactly ACifras digits at APos.
bool LeerCifras(std::string_view ATexto, std::size_t& APos, int ACifras, int& AValor) {
    // Accepts digits only, with no sign. On failure APos is left where it was, though AValor may
    // hold a partial number.
    if (APos + ACifras > ATexto.size())
        return false;
    AValor = 0;
    for (int i = 0; i < ACifras; ++i) {
        const char c = ATexto[APos + i];
        if (c < '0' || c > '9')
            return false;
        AValor = AValor * 10 + (c - '0');
    }
    APos += ACifras;
    return true;
}

bool Leer(std::string_view ATexto, std::size_t& APos, char ACaracter) {
    if (APos < ATexto.size() && ATexto[APos] == ACaracter) {
        ++APos;
        return true;
    }
    return false;
}

} // namespace

bool EsIntercambioNominas(const TValorJson& AFicha) {
    const TValorJson* formato = AFicha.Buscar("formato");
    return formato && formato->EsTexto() && formato->ComoTexto() == "SALARIANO";
}

std::string EtiquetaCampo(std::string_view AClave) {
    // Checked in order: fixed labels, then the six acronyms in capitals, then the Spanish names,
    // then the fallback, so 'fecha_pago' becomes 'Fecha pago'.
    if (AClave == "datos_revisados")
        return "Bases y tipos revisados";
    if (AClave == "tipos_irpf")
        return "Tipos de IRPF por año";
    if (AClave == "id")
        return "Referencia del recibo";
    if (EnLista(AClave, std::array<std::string_view, 6>{"nif", "naf", "ccc", "nss", "cra", "cif"}))
        return MayusculasAscii(AClave);
    // Keys are plain ASCII; what the clerk reads is Spanish.
    static constexpr std::pair<std::string_view, std::string_view> Nombres[] = {
        {"actuacion", "Actuación"},
        {"base_cotizacion", "Base de cotización"},
        {"categoria", "Categoría"},
        {"categorias", "Categorías"},
        {"clausula_adicional", "Cláusula adicional"},
        {"codigo", "Código"},
        {"datos_liquidacion", "Datos de liquidación"},
        {"dias", "Días"},
        {"duracion_anos", "Duración en años"},
        {"exento_irpf", "Exento de IRPF"},
        {"formacion", "Formación"},
        {"grupo_cotizacion", "Grupo de cotización"},
        {"inclusion", "Inclusión"},
        {"indemnizacion", "Indemnización"},
        {"liquidacion", "Liquidación"},
        {"motivo_exencion", "Motivo de exención"},
        {"penalizacion", "Penalización"},
        {"periodo_prueba", "Periodo de prueba"},
        {"titulo", "Título"},
        {"vacaciones_dias", "Días de vacaciones"},
    };
    for (const auto& [clave, nombre] : Nombres)
        if (clave == AClave)
            return std::string(nombre);
    std::string etiqueta(AClave);
    std::replace(etiqueta.begin(), etiqueta.end(), '_', ' ');
    // Only an ASCII lowercase first byte is capitalised; a key starting with anything else keeps
    // it.
    if (!etiqueta.empty() && etiqueta[0] >= 'a' && etiqueta[0] <= 'z')
        etiqueta[0] = static_cast<char>(etiqueta[0] - 'a' + 'A');
    return etiqueta;
}

std::string TituloElemento(const TValorJson& AElemento, std::size_t APosicion) {
    // Buscar finds nothing on a non-object, so a text element always falls through to 'Elemento
    // n'. An empty concepto does not fall back to nombre, since nombre is sought only when
    // concepto is absent.
    const TValorJson* titulo = AElemento.Buscar("concepto");
    if (!titulo)
        titulo = AElemento.Buscar("nombre");
    if (titulo && !titulo->EsObjeto() && !titulo->EsLista()) {
        std::string texto = TextoValor(*titulo);
        if (!texto.empty())
            return texto;
    }
    // Counted from 1: APosicion 0 gives 'Elemento 1'.
    return "Elemento " + std::to_string(APosicion + 1);
}

std::string TextoValor(const TValorJson& AValor) {
    if (AValor.EsBooleano())
        return AValor.ComoBooleano() ? "Sí" : "No";
    return AValor.ComoTexto(); // empty for null
}

TValorJson ValorDesdeTexto(std::string_view ATexto, std::string_view AClave,
                           const TValorJson& AActual, std::string_view AClaveSeccion) {
    // The kind of the current value decides the conversion, so a boolean stays boolean and a
    // number stays an integer; any other value is stored as text.
    if (AActual.EsBooleano()) {
        const std::string plegado = PlegarSiNo(ATexto);
        if (plegado == "sí" || plegado == "si" || plegado == "true")
            return TValorJson::Booleano(true);
        if (plegado == "no" || plegado == "false")
            return TValorJson::Booleano(false);
        throw EConversion("Introduce Sí o No.");
    }
    // meses_posteriores always takes an integer, and it is the only member where empty text stores
    // null.
    if (AActual.EsNumero() || AClave == "meses_posteriores") {
        if (AClave == "meses_posteriores" && ATexto.empty())
            return TValorJson::Nulo();
        // Decimal digits with an optional sign; from_chars takes "-" but not "+".
        std::string_view cifras = ATexto;
        if (!cifras.empty() && cifras[0] == '+')
            cifras.remove_prefix(1);
        std::int64_t numero = 0;
        const char* final = cifras.data() + cifras.size();
        const auto [fin, error] = std::from_chars(cifras.data(), final, numero);
        // Rejects empty text, a second sign after a stripped '+' as in '+-5', anything beyond 64
        // bits, and anything left after the digits, such as '12a' or a trailing space. '+12' gives
        // 12.
        if (cifras.empty() || (cifras[0] == '-' && ATexto[0] == '+') || error != std::errc() ||
            fin != final)
            throw EConversion("Introduce un número entero.");
        return TValorJson::Entero(numero);
    }
    std::string texto(ATexto);
    // Text stays text: '12,5' in precio is stored as the text '12.5', not as a number.
    if (EnLista(AClave, ClavesDecimales) || AClaveSeccion == "tipos_irpf")
        std::replace(texto.begin(), texto.end(), ',', '.');
    return TValorJson::Texto(std::move(texto));
}

TValorJson PlantillaFila(std::string_view AClaveLista, std::string_view AClaveSeccion) {
    // Each known list gets a row with its usual members as texts. They start empty, except
    // unidades at '1' and exento_irpf at '0', both as text.
    if (AClaveLista == "devengos")
        return ObjetoDeTextos({{"clase", ""},
                               {"concepto", ""},
                               {"periodo", ""},
                               {"unidades", "1"},
                               {"precio", ""},
                               {"exento_irpf", "0"},
                               {"motivo_exencion", ""}});
    if (AClaveLista == "cotizaciones")
        return ObjetoDeTextos({{"periodo", ""},
                               {"concepto", ""},
                               {"base", ""},
                               {"tipo_trabajador", ""},
                               {"tipo_empresa", ""}});
    if (AClaveLista == "categorias")
        return TValorJson::Texto("");
    if (AClaveLista == "trabajadores") {
        TValorJson fila = ObjetoDeTextos({{"naf", ""}, {"nif", ""}, {"nombre", ""}});
        fila.Asignar("tramos", TValorJson::Lista());
        fila.Asignar("cra", TValorJson::Lista());
        return fila;
    }
    if (AClaveLista == "tramos") {
        TValorJson fila = ObjetoDeTextos({{"desde", ""}, {"hasta", ""}});
        fila.Asignar("datos", TValorJson::Lista());
        return fila;
    }
    if (AClaveLista == "cra")
        return ObjetoDeTextos({{"periodo", ""},
                               {"codigo", ""},
                               {"inclusion", ""},
                               {"importe", ""},
                               {"actuacion", ""}});
    // Inside datos_meses every list gets the datos row, whatever its key; unknown lists elsewhere
    // get an empty object.
    if (AClaveLista == "datos" || AClaveLista == "datos_liquidacion" ||
        AClaveSeccion == "datos_meses")
        return ObjetoDeTextos({{"tipo", "C"}, {"codigo", ""}, {"valor", ""}});
    return TValorJson::Objeto();
}

std::optional<TFechaIso> LeerFechaIso(std::string_view ATexto) {
    TFechaIso fecha;
    std::size_t pos = 0;
    // The date part is mandatory and fixed-width: four year digits and two each for month and day,
    // so a one-digit month is rejected.
    if (!LeerCifras(ATexto, pos, 4, fecha.Ano) || !Leer(ATexto, pos, '-') ||
        !LeerCifras(ATexto, pos, 2, fecha.Mes) || !Leer(ATexto, pos, '-') ||
        !LeerCifras(ATexto, pos, 2, fecha.Dia))
        return std::nullopt;
    if (fecha.Mes < 1 || fecha.Mes > 12 || fecha.Dia < 1 ||
        fecha.Dia > DiasDelMes(fecha.Ano, fecha.Mes))
        return std::nullopt;
    double segundos = 0;
    // With nothing after it, the date stands for midnight. Anything after it must begin a time
    // with 'T'.
    if (pos < ATexto.size()) {
        if (!Leer(ATexto, pos, 'T'))
            return std::nullopt;
        int hora = 0, minuto = 0, segundo = 0;
        if (!LeerCifras(ATexto, pos, 2, hora) || !Leer(ATexto, pos, ':') ||
            !LeerCifras(ATexto, pos, 2, minuto))
            return std::nullopt;
        if (Leer(ATexto, pos, ':')) {
            if (!LeerCifras(ATexto, pos, 2, segundo))
                return std::nullopt;
            // A fraction, after a point or a comma, may follow only the seconds and needs at least
            // one digit. Every digit is kept, each worth a tenth of the one before.
            if (Leer(ATexto, pos, '.') || Leer(ATexto, pos, ',')) {
                double escala = 0.1, fraccion = 0;
                const std::size_t inicio = pos;
                for (; pos < ATexto.size() && ATexto[pos] >= '0' && ATexto[pos] <= '9';
                     ++pos, escala /= 10)
                    fraccion += (ATexto[pos] - '0') * escala;
                if (pos == inicio)
                    return std::nullopt;
                segundos += fraccion;
            }
        }
        // Hour 24 and second 60 are rejected.
        if (hora > 23 || minuto > 59 || segundo > 59)
            return std::nullopt;
        segundos += hora * 3600.0 + minuto * 60.0 + segundo;
        if (Leer(ATexto, pos, 'Z')) {
        } else if (pos < ATexto.size() && (ATexto[pos] == '+' || ATexto[pos] == '-')) {
            const int signo = ATexto[pos++] == '+' ? 1 : -1;
            int horas = 0, minutos = 0;
            if (!LeerCifras(ATexto, pos, 2, horas))
                return std::nullopt;
            // The offset minutes may follow a colon, follow directly, or be absent when the text
            // ends after the hours, so '+02', '+0200' and '+02:00' are all read.
            if (Leer(ATexto, pos, ':')
                    ? !LeerCifras(ATexto, pos, 2, minutos)
                    : (pos < ATexto.size() && !LeerCifras(ATexto, pos, 2, minutos)))
                return std::nullopt;
            if (horas > 23 || minutos > 59)
                return std::nullopt;
            // The offset is subtracted to reach UTC: 'T10:00+02:00' gives 36000 - 7200 = 28800
            // seconds into the day.
            segundos -= signo * (horas * 3600.0 + minutos * 60.0);
        }
        // Anything after the offset, or after a time without one, makes the text invalid.
        if (pos != ATexto.size())
            return std::nullopt;
    }
    fecha.Segundos =
        static_cast<double>(DiasCiviles(fecha.Ano, fecha.Mes, fecha.Dia)) * 86400.0 + segundos;
    return fecha;
}

TCuatroSemanas SuperaCuatroSemanas(const TValorJson& AFicha) {
    const TValorJson* modalidad = AFicha.Buscar("modalidad");
    // A missing modalidad leaves the test undecided, while indefinido passes at once.
    if (!modalidad)
        return TCuatroSemanas::csIndeciso;
    if (TextoValor(*modalidad) == "indefinido")
        return TCuatroSemanas::csSi;
    const TValorJson* condiciones = AFicha.Buscar("condiciones");
    if (!condiciones || !condiciones->EsObjeto())
        return TCuatroSemanas::csIndeciso;
    const TValorJson* inicio = condiciones->Buscar("inicio");
    const TValorJson* fin = condiciones->Buscar("fin");
    if (!inicio || !fin || !inicio->EsTexto() || !fin->EsTexto())
        return TCuatroSemanas::csIndeciso;
    const auto desde = LeerFechaIso(inicio->ComoTexto());
    const auto hasta = LeerFechaIso(fin->ComoTexto());
    if (!desde || !hasta || desde->Segundos > hasta->Segundos)
        return TCuatroSemanas::csIndeciso;
    // Counts whole days between start and end, floored: 27.9 days counts as 27 and fails, while 28
    // passes. An end before the start was already undecided.
    const double dias = std::floor((hasta->Segundos - desde->Segundos) / 86400.0);
    return dias < 28 ? TCuatroSemanas::csNo : TCuatroSemanas::csSi;
}

bool EmitirAnexo(const TValorJson& AFicha) {
    const TValorJson* miembro = AFicha.Buscar("emitir_anexo");
    // An absent member means emit. Only a false boolean or the text 'false' turns the annex off;
    // any other value leaves it on.
    if (!miembro)
        return true;
    if (miembro->EsBooleano())
        return miembro->ComoBooleano();
    return !(miembro->EsTexto() && miembro->ComoTexto() == "false");
}

bool EsClaveOculta(std::string_view AClave) {
    return AClave == "emitir_anexo";
}

bool EsSeccion(const TValorJson& AValor) {
    return AValor.EsObjeto() || AValor.EsLista();
}

bool EsCampo(std::string_view AClave, const TValorJson& AValor) {
    // A hidden key is never a field, and neither is an object or a list, which EsSeccion makes a
    // section.
    return !EsClaveOculta(AClave) && !EsSeccion(AValor);
}

bool EsClaveSoloLectura(std::string_view AClave) {
    return AClave == "campos_disponibles";
}

bool EsSeccionAmpliable(std::string_view AClave) {
    return AClave == "campos" || AClave == "tipos_irpf" || AClave == "datos_meses";
}

bool EsSeccionConBajas(std::string_view AClave) {
    return AClave == "campos" || AClave == "tipos_irpf";
}

bool EsClaveDecimal(std::string_view AClave) {
    return EnLista(AClave, ClavesDecimales);
}

bool EsClaveFecha(std::string_view AClave, std::string_view AClaveSeccion) {
    return AClaveSeccion != "liquidacion" && EnLista(AClave, ClavesFecha);
}

} // namespace almacora
