#pragma once

#include <QStringList>

// Los formularios se dibujaron con las fuentes de Windows ("MS Shell Dlg 2",
// que allí es Tahoma, y "Century Gothic"). Aquí se cambian por fuentes libres
// de las mismas medidas, para que los textos quepan donde se pusieron; el
// programa lo hace una vez, recién creada la aplicación. Devuelve las fuentes
// de repuesto que no se encontraron (vacío si están todas).
QStringList SustituirFuentes();
