// The desk's one conversion from the UTF-8 text of its non-Qt layers to Qt's.
#pragma once

#include <QString>
#include <string_view>

namespace almacora::escritorio {

inline QString Q(std::string_view ATexto) {
    return QString::fromUtf8(ATexto.data(), static_cast<qsizetype>(ATexto.size()));
}

} // namespace almacora::escritorio
