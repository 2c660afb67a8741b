#!/usr/bin/env python3
"""Lee las líneas "fila|nuestro|par|cociente|objetivo" de las medidas, imprime
una tabla de razones y dibuja sus barras en un PNG.

    bench/informe.py <filas> <png>

El objetivo es vacío (sin objetivo), ">=x" o "<=x" sobre el cociente.
"""
import sys


def cumple(cociente, objetivo):
    if not objetivo:
        return None
    valor = float(objetivo[2:])
    return cociente >= valor if objetivo.startswith(">=") else cociente <= valor


def leer(ruta):
    filas = []
    with open(ruta, encoding="utf-8") as f:
        for linea in f:
            partes = linea.rstrip("\n").split("|")
            if len(partes) != 5:
                continue
            nombre, nuestro, par, cociente, objetivo = partes
            # Se rehace con las cifras: el cociente escrito va redondeado a dos decimales.
            try:
                valor = float(nuestro) / float(par)
            except (ValueError, ZeroDivisionError):
                valor = float(cociente)
            filas.append((nombre, nuestro, par, valor, objetivo))
    return filas


def tabla(filas):
    ancho = max([len(f[0]) for f in filas] + [4])
    print("%-*s %12s %12s %9s %9s  %s" % (ancho, "fila", "nuestro", "par", "cociente", "objetivo", "cumple"))
    for nombre, nuestro, par, cociente, objetivo in filas:
        c = cumple(cociente, objetivo)
        print("%-*s %12s %12s %9.3g %9s  %s" % (ancho, nombre, nuestro, par, cociente, objetivo or "-",
                                                 "-" if c is None else ("sí" if c else "NO")))


def grafico(filas, png):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(10, 0.45 * len(filas) + 1.5))
    nombres = [f[0] for f in filas][::-1]
    cocientes = [max(f[3], 1e-3) for f in filas][::-1]
    colores = []
    for f in filas[::-1]:
        c = cumple(f[3], f[4])
        colores.append("#999999" if c is None else ("#2e8b57" if c else "#c0392b"))
    ax.barh(range(len(filas)), cocientes, color=colores)
    for i, f in enumerate(filas[::-1]):
        if f[4]:
            ax.plot([float(f[4][2:])] * 2, [i - 0.4, i + 0.4], color="black", linewidth=2)
        ax.text(cocientes[i], i, " %.3g" % f[3], va="center", fontsize=8)
    ax.set_yticks(range(len(filas)))
    ax.set_yticklabels(nombres, fontsize=8)
    ax.set_xscale("log")
    marcas = cocientes + [float(f[4][2:]) for f in filas if f[4]]
    ax.set_xlim(min(marcas) / 2, max(marcas) * 3)
    ax.axvline(1, color="gray", linewidth=0.5)
    ax.set_xlabel("nuestro / par, escala logarítmica\nraya negra: objetivo; verde: cumple; rojo: no; gris: sin objetivo")
    ax.set_title("Consola Quib(Zelt): razones frente a los pares")
    fig.tight_layout()
    fig.savefig(png, dpi=110)


def main():
    filas = leer(sys.argv[1])
    if not filas:
        sys.exit("ninguna medida en %s" % sys.argv[1])
    tabla(filas)
    grafico(filas, sys.argv[2])
    print("gráfico: %s" % sys.argv[2])


if __name__ == "__main__":
    main()
