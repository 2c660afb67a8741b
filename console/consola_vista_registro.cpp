// La vista del registro: el orden de las entradas en el árbol, su tope en
// entradas y en bytes, y el ancho de las columnas.

#include "consola.h"

#include "ui_widget.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

void CONSOLA::PrepararRegistro()
{
    // El árbol reordena todas las entradas tras cada inserción, y con el
    // servidor ocupado eso es cuadrático. Aquí cada entrada nueva va
    // directamente a su sitio, y la cabecera sigue ordenando con sus clics.
    // Con nombre y dueño: quien lea el registro sabe si queda un volcado por hacer.
    temporizadorVolcado.setParent(this);
    temporizadorVolcado.setObjectName(QStringLiteral("temporizadorVolcado"));
    temporizadorVolcado.setSingleShot(true);
    connect(&temporizadorVolcado, &QTimer::timeout, this, [this] { VolcarRegistro(); });
    QTreeWidget *arbol = ui->treeWidget;
    QHeaderView *cabecera = arbol->header();
    const int columna = cabecera->sortIndicatorSection();
    const Qt::SortOrder orden = cabecera->sortIndicatorOrder();
    arbol->setSortingEnabled(false);
    cabecera->setSortIndicatorShown(true);
    cabecera->setSectionsClickable(true);
    cabecera->setSortIndicator(columna, orden);
    connect(cabecera, &QHeaderView::sortIndicatorChanged, arbol,
            [arbol](int c, Qt::SortOrder o) { arbol->sortItems(c, o); });
    cabecera->setResizeContentsPrecision(-1);
    // Un ancho cambiado desde fuera (a mano) se vuelve a ajustar con la siguiente entrada.
    // La última columna la estira la propia cabecera tras cada ajuste: eso no
    // cuenta, o cada entrada volvería a ajustarla y a recolocar todo el árbol.
    connect(cabecera, &QHeaderView::sectionResized, this, [this, cabecera](int c, int, int) {
        const bool estirada = cabecera->stretchLastSection()
                && cabecera->visualIndex(c) == cabecera->count() - 1;
        if (!ajustandoRegistro && !estirada && c >= 0 && c < 2)
            anchoPedido[c] = -1;
    });
}

int CONSOLA::PosicionEnRegistro(const QString &clave, int columna, Qt::SortOrder orden) const
{
    // Primera entrada que no va delante de la nueva: con claves iguales la nueva queda arriba.
    QTreeWidget *arbol = ui->treeWidget;
    int desde = 0;
    int hasta = arbol->topLevelItemCount();
    // Lo normal es que la nueva vaya arriba del todo: sin búsqueda.
    if (hasta > 0) {
        const int cmp = arbol->topLevelItem(0)->text(columna).compare(clave, Qt::CaseSensitive);
        if (orden == Qt::DescendingOrder ? cmp <= 0 : cmp >= 0)
            return 0;
    }
    while (desde < hasta) {
        const int medio = (desde + hasta) / 2;
        const int cmp = arbol->topLevelItem(medio)->text(columna).compare(clave, Qt::CaseSensitive);
        const bool delante = orden == Qt::DescendingOrder ? cmp > 0 : cmp < 0;
        if (delante)
            desde = medio + 1;
        else
            hasta = medio;
    }
    return desde;
}

int CONSOLA::FilaEnRegistro(QTreeWidgetItem *item, int columna, Qt::SortOrder orden) const
{
    // Las iguales en la columna de orden van juntas y la más vieja de ellas
    // abajo: se busca desde el final de su tramo hacia arriba.
    QTreeWidget *arbol = ui->treeWidget;
    const QString clave = item->text(columna);
    int desde = 0;
    int hasta = arbol->topLevelItemCount();
    while (desde < hasta) {
        const int medio = (desde + hasta) / 2;
        const int cmp = arbol->topLevelItem(medio)->text(columna).compare(clave, Qt::CaseSensitive);
        const bool detras = orden == Qt::DescendingOrder ? cmp < 0 : cmp > 0;
        if (detras)
            hasta = medio;
        else
            desde = medio + 1;
    }
    for (int fila = desde - 1; fila >= 0; --fila) {
        QTreeWidgetItem *otro = arbol->topLevelItem(fila);
        if (otro == item)
            return fila;
        if (otro->text(columna) != clave)
            break;
    }
    // Un árbol que no estuviera en orden: se recorre entero.
    for (int fila = arbol->topLevelItemCount() - 1; fila >= 0; --fila) {
        if (arbol->topLevelItem(fila) == item)
            return fila;
    }
    return -1;
}

void CONSOLA::QuitarDelRegistro(std::size_t cuantas)
{
    // Sale la más vieja por orden de llegada, con su detalle, esté donde esté.
    QTreeWidget *arbol = ui->treeWidget;
    cuantas = std::min(cuantas, ordenRegistro.size());
    if (cuantas == 0)
        return;
    const int total = arbol->topLevelItemCount();
    const int n = int(cuantas);
    // Lo normal: las más viejas son las últimas filas (o las primeras, en
    // orden ascendente), y salen todas de una vez.
    // Una tabla de punteros ordenada: cada lote la rehace, y un conjunto con
    // nodos pedía memoria por cada entrada que sale.
    std::vector<QTreeWidgetItem *> viejas;
    viejas.reserve(cuantas);
    for (std::size_t i = 0; i < cuantas; ++i) {
        viejas.push_back(ordenRegistro[i].item);
        bytesRegistro -= ordenRegistro[i].bytes;
    }
    std::sort(viejas.begin(), viejas.end());
    auto tramoDeViejas = [&](int inicio) {
        if (inicio < 0 || inicio + n > total)
            return false;
        for (int fila = inicio; fila < inicio + n; ++fila) {
            if (!std::binary_search(viejas.begin(), viejas.end(), arbol->topLevelItem(fila)))
                return false;
        }
        return true;
    };
    const bool abajo = tramoDeViejas(total - n);
    if ((abajo || tramoDeViejas(0)) && arbol->model()->removeRows(abajo ? total - n : 0, n)) {
        ordenRegistro.erase(ordenRegistro.begin(), ordenRegistro.begin() + n);
        return;
    }
    const int columna = arbol->header()->sortIndicatorSection();
    const Qt::SortOrder orden = arbol->header()->sortIndicatorOrder();
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem *vieja = ordenRegistro.front().item;
        ordenRegistro.pop_front();
        const int fila = FilaEnRegistro(vieja, columna, orden);
        if (fila >= 0)
            delete arbol->takeTopLevelItem(fila);
    }
}

void CONSOLA::AnadirAlRegistro(std::deque<EntradaRegistro> &lote)
{
    QTreeWidget *arbol = ui->treeWidget;
    const std::size_t limite = std::max<std::size_t>(limiteRegistro, 1);
    const bool visible = isVisible();

    // Hacen sitio las más viejas, en entradas y en bytes: las del árbol
    // primero y, si el lote solo ya pasa del límite, sus primeras. La más
    // nueva se queda siempre.
    std::size_t bytesLote = 0;
    for (const EntradaRegistro &entrada : lote)
        bytesLote += entrada.bytes;
    while (lote.size() > limite || (lote.size() > 1 && bytesLote > limiteRegistroBytes)) {
        bytesLote -= lote.front().bytes;
        lote.pop_front();
    }
    std::size_t sobran = 0;
    for (std::size_t quedan = bytesRegistro; sobran < ordenRegistro.size()
            && (ordenRegistro.size() - sobran + lote.size() > limite
                    || quedan + bytesLote > limiteRegistroBytes);
            ++sobran)
        quedan -= ordenRegistro[sobran].bytes;
    QuitarDelRegistro(sobran);

    struct Nueva
    {
        QTreeWidgetItem *item;
        // Sus dos columnas, sin volver a sacarlas del elemento.
        QString texto[2];
        bool abierta;
        int fila;
    };
    std::vector<Nueva> nuevas;
    nuevas.reserve(lote.size());
    for (const EntradaRegistro &entrada : lote) {
        // Columna 0 antes que la 1: cada elemento reserva sus columnas una sola vez.
        QTreeWidgetItem *entradaArbol = new QTreeWidgetItem();
        entradaArbol->setText(0, entrada.hora);
        entradaArbol->setText(1, entrada.origen);
        QTreeWidgetItem *detalle = new QTreeWidgetItem();
        detalle->setText(0, entrada.evento);
        detalle->setText(1, entrada.valor);
        entradaArbol->addChild(detalle);
        ordenRegistro.push_back({entradaArbol, entrada.bytes});
        bytesRegistro += entrada.bytes;
        nuevas.push_back({entradaArbol, {entrada.hora, entrada.origen},
                          entrada.abierta < 0 ? visible : entrada.abierta == 1, 0});
    }

    // El lote en el orden en que lo dejaría meterlas una a una: por la
    // columna de orden y, entre iguales, la más nueva delante.
    const int columnaOrden = arbol->header()->sortIndicatorSection();
    const Qt::SortOrder orden = arbol->header()->sortIndicatorOrder();
    const int columnaClave = columnaOrden == 1 ? 1 : 0;
    const auto delante = [&](const Nueva &a, const Nueva &b) {
        const int cmp = a.texto[columnaClave].compare(b.texto[columnaClave], Qt::CaseSensitive);
        return orden == Qt::DescendingOrder ? cmp > 0 : cmp < 0;
    };
    std::reverse(nuevas.begin(), nuevas.end());
    // Casi siempre ya lo están: todo el lote en el mismo segundo.
    if (!std::is_sorted(nuevas.begin(), nuevas.end(), delante))
        std::stable_sort(nuevas.begin(), nuevas.end(), delante);
    // El hueco de cada una entre las que ya estaban; las que caen en el mismo
    // hueco entran de una vez.
    std::vector<int> huecos(nuevas.size());
    for (std::size_t i = 0; i < nuevas.size(); ++i) {
        // Ordenadas así, ninguna va antes que el hueco de la anterior.
        const QString &clave = nuevas[i].texto[columnaClave];
        huecos[i] = i > 0 && clave == nuevas[i - 1].texto[columnaClave]
                ? huecos[i - 1]
                : PosicionEnRegistro(clave, columnaOrden, orden);
    }
    int desplazamiento = 0;
    for (std::size_t i = 0; i < nuevas.size();) {
        std::size_t fin = i + 1;
        while (fin < nuevas.size() && huecos[fin] == huecos[i])
            ++fin;
        const int desde = huecos[i] + desplazamiento;
        for (std::size_t j = i; j < fin; ++j)
            nuevas[j].fila = desde + int(j - i);
        if (desde == 0 && !registroConAbiertas) {
            // Arriba del todo, de una en una y de la última a la primera: la
            // lista del árbol crece por delante sin mover las 100.000 que hay.
            for (std::size_t j = fin; j-- > i;)
                arbol->insertTopLevelItem(0, nuevas[j].item);
        } else {
            // Con entradas abiertas, la vista guarda cada una como índice
            // persistente, y cada inserción los recorre todos: el tramo entra
            // de una vez, aunque mueva la lista del árbol.
            QList<QTreeWidgetItem *> tramo;
            tramo.reserve(qsizetype(fin - i));
            for (std::size_t j = i; j < fin; ++j)
                tramo.append(nuevas[j].item);
            arbol->insertTopLevelItems(desde, tramo);
        }
        desplazamiento += int(fin - i);
        i = fin;
    }

    expandiendoRegistro = true;
    for (const Nueva &n : nuevas) {
        if (n.abierta) {
            // Por su fila: expandItem busca la entrada recorriendo la lista
            // desde el final, y las nuevas están arriba.
            const QModelIndex indice = arbol->model()->index(n.fila, 0);
            if (arbol->itemFromIndex(indice) == n.item)
                arbol->expand(indice);
            else
                arbol->expandItem(n.item);
            registroConAbiertas = true;
        }
    }
    expandiendoRegistro = false;

    // Solo se mide lo nuevo, y las columnas se ajustan una vez por lote: medir
    // todo el registro en cada entrada lo haría cuadrático.
    for (int columna = 0; columna < 2; ++columna) {
        int ancho = 0;
        for (const Nueva &n : nuevas) {
            // La hora cambia una vez por segundo y el origen nunca: solo se mide un texto nuevo.
            if (n.texto[columna] != textoMedido[columna]) {
                textoMedido[columna] = n.texto[columna];
                anchoTexto[columna] = AnchoCelda(n.item, n.fila, columna);
            }
            ancho = qMax(ancho, anchoTexto[columna]);
            if (n.abierta)
                ancho = qMax(ancho, AnchoDetalle(n.item->child(0), n.fila, columna));
        }
        AjustarColumna(columna, ancho);
    }
}

int CONSOLA::AnchoCelda(QTreeWidgetItem *item, int fila, int columna) const
{
    QTreeWidget *arbol = ui->treeWidget;
    QAbstractItemModel *modelo = arbol->model();
    QTreeWidgetItem *padre = item->parent();
    QModelIndex indice = modelo->index(fila, padre ? 0 : columna);
    if (padre)
        indice = modelo->index(padre->indexOfChild(item), columna, indice);

    QStyleOptionViewItem opcion;
    opcion.initFrom(arbol);
    opcion.font = arbol->font();
    opcion.fontMetrics = QFontMetrics(opcion.font);
    opcion.widget = arbol;
    opcion.decorationSize = arbol->iconSize().isValid()
            ? arbol->iconSize()
            : QSize(arbol->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, arbol),
                    arbol->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, arbol));
    opcion.decorationPosition = QStyleOptionViewItem::Left;
    opcion.decorationAlignment = Qt::AlignCenter;
    opcion.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    opcion.textElideMode = arbol->textElideMode();
    opcion.rect = QRect();
    opcion.showDecorationSelected =
            arbol->style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, arbol);
    if (arbol->wordWrap())
        opcion.features = QStyleOptionViewItem::WrapText;
    opcion.locale = arbol->locale();
    opcion.locale.setNumberOptions(QLocale::OmitGroupSeparator);

    int ancho = arbol->itemDelegateForIndex(indice)->sizeHint(opcion, indice).width();
    if (columna == arbol->header()->logicalIndex(0)) {
        const int nivel = (padre ? 1 : 0) + (arbol->rootIsDecorated() ? 1 : 0);
        ancho += nivel * arbol->indentation();
    }
    return ancho;
}

int CONSOLA::AnchoDetalle(QTreeWidgetItem *detalle, int fila, int columna)
{
    // Los eventos y casi todos los valores se repiten de una petición a otra:
    // medir un texto con varias líneas cuesta más que buscarlo.
    QHash<QString, int> &vistos = anchosDetalle[columna];
    const QString texto = detalle->text(columna);
    const auto visto = vistos.constFind(texto);
    if (visto != vistos.constEnd())
        return *visto;
    if (vistos.size() >= 4096)
        vistos.clear();
    const int ancho = AnchoCelda(detalle, fila, columna);
    vistos.insert(texto, ancho);
    return ancho;
}

void CONSOLA::AjustarColumna(int columna, int ancho)
{
    QHeaderView *cabecera = ui->treeWidget->header();
    anchoRegistro[columna] = qMax(anchoRegistro[columna], ancho);
    if (anchoRegistro[columna] == anchoPedido[columna])
        return;
    anchoPedido[columna] = anchoRegistro[columna];
    const int objetivo = qMax(anchoRegistro[columna], cabecera->sectionSizeHint(columna));
    if (cabecera->sectionSize(columna) != objetivo) {
        ajustandoRegistro = true;
        cabecera->resizeSection(columna, objetivo);
        ajustandoRegistro = false;
    }
}

void CONSOLA::itemExpanded(QTreeWidgetItem *)
{
    registroConAbiertas = true;
    // Lo abre el propio registro: ya ha medido la entrada nueva.
    if (expandiendoRegistro)
        return;
    QTreeWidget *arbol = ui->treeWidget;
    for (int columna = 0; columna < 2; ++columna) {
        arbol->resizeColumnToContents(columna);
        // Pública en la base, protegida en QTreeView.
        const QAbstractItemView *vista = arbol;
        anchoRegistro[columna] = qMax(0, vista->sizeHintForColumn(columna));
        anchoPedido[columna] = -1;
    }
}
