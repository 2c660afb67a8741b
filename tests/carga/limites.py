"""Las fases de carga que buscan los límites de la consola: cada una arranca
su propia consola (bajo Xvfb y trayer, con un HOME nuevo y sin la traza del
registro en stderr), mide su memoria y da su veredicto. Las llama carga.py; la
consola de cada fase, su vigía y las peticiones acotadas están en limites_comun.py.
"""

import contextlib
import os
import random
import re
import signal
import socket
import threading
import time

from limites_comun import (A_TXT, MB, consola, cpu_s, cuerpo, descriptores, estado,
                           get_acotado, limite_ficheros, pedir_acotado, percentil, repartir,
                           rss_kb, veredicto)

LEE = '#leeDeFichero v $S_f;\n#echo "[" & v & "]";\n'


# -- registro: peticiones con rutas largas ------------------------------------

def fase_registro(peticiones, kb, tope_kb, fallos):
    """Cada petición deja su ruta (y la página de 404 que la repite) en el registro."""
    problemas = []
    with consola({}, tope_kb) as c:
        largo = kb * 1024
        cuenta = {"hechas": 0, "bien": 0, "cortadas": 0, "mal": 0, "ejemplos": []}
        cerrojo = threading.Lock()

        def atender(i):
            ruta = (b"/r%07d/" % i).ljust(largo, b"x")
            r, _, como = pedir_acotado(c.puerto, b"GET " + ruta + b" HTTP/1.0\r\n\r\n", 60)
            with cerrojo:
                cuenta["hechas"] += 1
                # La petición es lo que llegó en la primera lectura: la consola
                # responde y cierra sin leer el resto, y el núcleo corta con un RST.
                if r.startswith(b"HTTP/1.0 404 ") and (como == "entera" or "reset" in como):
                    cuenta["bien"] += 1
                    cuenta["cortadas"] += como != "entera"
                else:
                    cuenta["mal"] += 1
                    if len(cuenta["ejemplos"]) < 3:
                        cuenta["ejemplos"].append("%s, %d bytes, %s" % (como, len(r), estado(r)))

        proximo = [10]

        def mirar(segundos):
            if segundos >= proximo[0]:
                proximo[0] += 10
                print("registro: ... %d peticiones, RSS %d MB"
                      % (cuenta["hechas"], rss_kb(c.pid) // MB), flush=True)

        duracion = repartir(c, peticiones, atender, mirar)
        # El registro se vuelca por tandas: se le deja terminar antes de medir.
        if c.viva():
            time.sleep(3)
        hechas = cuenta["hechas"]
        print("registro: %d peticiones de %d KB de ruta en %.0f s (%.0f/s): %d con su 404 (%d cortadas "
              "por un RST), %d mal; %s"
              % (hechas, kb, duracion, hechas / max(duracion, 0.001), cuenta["bien"], cuenta["cortadas"],
                 cuenta["mal"], c.memoria()))
        if hechas:
            print("registro: %+.0f KB de pico por petición" % ((c.pico_kb() - c.fresco) / hechas))
        for e in cuenta["ejemplos"]:
            print("  ejemplo:", e)
        muerte = c.muerte()
        if muerte:
            problemas.append("la consola no llegó al final: " + muerte + " tras %d peticiones" % hechas)
        elif not c.sirve()[0]:
            problemas.append("ya no sirve /a.txt")
        if cuenta["mal"] and not muerte:
            problemas.append("%d respuestas incorrectas" % cuenta["mal"])
        if c.pico_kb() - c.fresco > 200 * MB:
            problemas.append("pico %+d MB > 200 MB sobre la fresca" % ((c.pico_kb() - c.fresco) // MB))
    veredicto("registro", problemas, fallos)


# -- formas: el mismo script pedido con muchas formas de su ruta ----------------

def _forma(i):
    """La forma i de /sitio/t.qsc, distinta para cada i: otra mezcla de barras
    repetidas y de "./"."""
    partes = []
    for trozo in ("sitio", "t.qsc"):
        i, barras = divmod(i, 7)
        i, puntos = divmod(i, 5)
        partes.append("/" * (barras + 1) + "./" * puntos + trozo)
    return "/" + "./" * i + "".join(partes)


def fase_formas(peticiones, tope_kb, fallos):
    """Cada petición escribe la ruta de otra manera: todas dan la misma página
    y la consola no guarda un programa por cada forma (ni se hace más lenta)."""
    problemas = []
    with consola({"sitio/t.qsc": '#echo "t";\n'}, tope_kb) as c:
        cuenta = {"hechas": 0, "mal": 0, "ejemplos": []}
        cerrojo = threading.Lock()
        tandas = []  # (peticiones hechas, segundos, RSS) cada décima parte
        paso = max(peticiones // 10, 1)

        def atender(i):
            ruta = _forma(i)
            r, _, como = get_acotado(c.puerto, ruta, 60)
            with cerrojo:
                cuenta["hechas"] += 1
                if not (como == "entera" and r.startswith(b"HTTP/1.0 200 ") and cuerpo(r) == b"t"):
                    cuenta["mal"] += 1
                    if len(cuenta["ejemplos"]) < 3:
                        cuenta["ejemplos"].append("%s: %s, %s" % (ruta, como, estado(r)))

        def mirar(segundos):
            if cuenta["hechas"] >= paso * (len(tandas) + 1):
                tandas.append((cuenta["hechas"], segundos, rss_kb(c.pid)))

        duracion = repartir(c, peticiones, atender, mirar, 0.05)
        hechas = cuenta["hechas"]
        print("formas: %d peticiones en %.0f s (%.0f/s), %d mal; %s"
              % (hechas, duracion, hechas / max(duracion, 0.001), cuenta["mal"], c.memoria()))
        ritmos = []
        for (n0, s0, _), (n1, s1, rss) in zip([(0, 0.0, c.fresco)] + tandas, tandas):
            ritmos.append((n1 - n0) / max(s1 - s0, 0.001))
            print("formas: ... hasta %d peticiones, %.0f/s, RSS %d MB" % (n1, ritmos[-1], rss // MB))
        for e in cuenta["ejemplos"]:
            print("  ejemplo:", e)
        muerte = c.muerte()
        if muerte:
            problemas.append("la consola no llegó al final: " + muerte + " tras %d peticiones" % hechas)
        if cuenta["mal"] and not muerte:
            problemas.append("%d respuestas incorrectas" % cuenta["mal"])
        if len(ritmos) >= 4 and ritmos[-1] < 0.5 * ritmos[0]:
            problemas.append("el ritmo cae de %.0f/s a %.0f/s" % (ritmos[0], ritmos[-1]))
        if c.pico_kb() - c.fresco > 200 * MB:
            problemas.append("pico %+d MB > 200 MB sobre la fresca" % ((c.pico_kb() - c.fresco) // MB))
    veredicto("formas", problemas, fallos)


# -- inundación UDP de un socket numerado -------------------------------------

# Relleno de los datagramas: hexadecimal fijo, del que cada número toma otro trozo.
_RELLENO = random.Random(3).randbytes(1 << 16).hex().encode()


def datagrama(n, largo):
    """"[número:relleno]": el número dice el orden y el relleno depende de él."""
    desde = (n * 7919) % (1 << 16)
    return b"[%010d:" % n + _RELLENO[desde:desde + largo - 13] + b"]"


def udp_del_puerto(puerto):
    """(cola de recepción, descartados) del socket UDP local en ese puerto, o None."""
    # Los sockets de escucha de la consola son IPv4; udp6 se mira por si acaso
    # (un socket de doble pila sale ahí).
    for tabla in ("/proc/net/udp", "/proc/net/udp6"):
        with open(tabla) as f:
            for linea in f.readlines()[1:]:
                campos = linea.split()
                if int(campos[1].split(":")[1], 16) == puerto:
                    return int(campos[4].split(":")[1], 16), int(campos[-1])
    return None


def _inundar(puerto, segundos, largo, enviados):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    fin = time.monotonic() + segundos
    n = 0
    while True:
        # La hora se mira cada 64 envíos: mirarla en cada uno frena el envío.
        if n % 64 == 0 and time.monotonic() >= fin:
            break
        try:
            s.sendto(datagrama(n, largo), ("127.0.0.1", puerto))
        except OSError:
            pass
        n += 1
        if n % 1024 == 0:
            enviados.value = n
    enviados.value = n


HAZSOCK = '#leeDeFichero pp "par.txt";\n#hazsock 7;\n#ponsock "127.0.0.1" pp "hola";\n#echo "socket 7";\n'


def lee_cola(maximo):
    return ('#hazsock 7;\ni = 0;\n#repite{\n  #si( i >> %d ){\n    #sal 3;\n  }\n  #sisal;\n'
            '  #leesock t;\n  #si( t <> "" ){\n    #echo t;\n  }else{\n    #sal 3;\n  }\n  #sisal;\n'
            '  i = i + 1;\n}\n' % (maximo - 1))


def fase_inundacion(segundos, largo, tope_kb, fallos):
    import multiprocessing
    problemas = []
    par = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    par.bind(("127.0.0.1", 0))
    par.settimeout(30)
    maximo = 200
    ficheros = {"par.txt": str(par.getsockname()[1]), "hazsock.qsc": HAZSOCK,
                "lee_cola.qsc": lee_cola(maximo)}
    with consola(ficheros, tope_kb) as c:
        get_acotado(c.puerto, "/hazsock.qsc", 30)
        try:
            _, origen = par.recvfrom(100)
        except socket.timeout:
            par.close()
            return veredicto("inundación", ["el socket 7 no saludó"], fallos)
        p_sock = origen[1]
        tirados_antes = (udp_del_puerto(p_sock) or (0, 0))[1]
        print("inundación: el socket 7 de la consola está en el puerto %d; %d s de datagramas de "
              "%d bytes" % (p_sock, segundos, largo), flush=True)

        latencias, malas = [], []
        fin_otras = threading.Event()

        def otras():
            while not fin_otras.is_set() and c.viva():
                ok, t = c.sirve(plazo=10)
                if not ok and not c.viva():
                    return  # la mató el vigía: no es una petición mal servida
                latencias.append(t)
                if not ok:
                    malas.append(t)
                fin_otras.wait(0.1)

        contexto = multiprocessing.get_context("fork")
        enviados = contexto.Value("q", 0)
        inundador = contexto.Process(target=_inundar, args=(p_sock, segundos, largo, enviados))
        hilo_otras = threading.Thread(target=otras)
        t0 = time.monotonic()
        inundador.start()
        hilo_otras.start()
        proximo = t0 + 5
        # Los descartados del núcleo se apuntan sobre la marcha: con la consola
        # muerta, su socket ya no está en /proc/net/udp.
        ultima = (udp_del_puerto(p_sock), 0)
        while inundador.is_alive():
            inundador.join(0.2)
            muestra = udp_del_puerto(p_sock)
            if muestra:
                ultima = (muestra, enviados.value)
            if time.monotonic() >= proximo:
                proximo += 5
                print("inundación: ... %.0f s, %d enviados, RSS %d MB"
                      % (time.monotonic() - t0, enviados.value, max(rss_kb(c.pid), 0) // MB), flush=True)
            if not c.viva():
                inundador.terminate()
                inundador.join()
        duracion = time.monotonic() - t0
        fin_otras.set()
        hilo_otras.join()
        # Se espera a que la consola saque lo que el núcleo le guardó.
        quietas, limite = 0, time.monotonic() + 60
        while c.viva() and quietas < 5 and time.monotonic() < limite:
            cola = udp_del_puerto(p_sock)
            quietas = quietas + 1 if cola and cola[0] == 0 else 0
            time.sleep(0.2)
        n = enviados.value
        cola = udp_del_puerto(p_sock)
        # Muerta la consola, cuenta lo que se vio la última vez que su socket estaba.
        hasta = n if cola else ultima[1]
        cola = cola or ultima[0]
        tirados = (cola[1] - tirados_antes) if cola else 0
        print("inundación: %d datagramas (%d MB) en %.1f s; de los %d primeros, el núcleo tiró %d y la "
              "consola sacó %d (%d MB); %s" % (n, n * largo >> 20, duracion, hasta, tirados, hasta - tirados,
                                              (hasta - tirados) * largo >> 20, c.memoria()))
        print("inundación: mientras, %d peticiones de /a.txt: %d mal; p50 %.0f ms, p99 %.0f ms, "
              "máx %.0f ms" % (len(latencias), len(malas), percentil(latencias, 0.5) * 1000,
                              percentil(latencias, 0.99) * 1000, max(latencias or [0]) * 1000))
        muerte = c.muerte()
        if muerte:
            problemas.append("la consola no llegó al final: " + muerte)
        if not latencias or malas or max(latencias) > 2:
            problemas.append("peticiones sin respuesta, incorrectas o de más de 2 s durante la inundación")
        pico = c.pico_kb() - c.fresco
        if pico > 200 * MB:
            problemas.append("pico %+d MB > 200 MB sobre la fresca" % (pico // MB))
        if not muerte:
            t1 = time.monotonic()
            r, _, como = get_acotado(c.puerto, "/lee_cola.qsc", 120, tope=maximo * largo * 2)
            leido = cuerpo(r)
            vistos = [(int(m.group(1)), m.group(0)) for m in re.finditer(rb"\[(\d{10}):[0-9a-f]*\]", leido)]
            sanos = [k for k, d in vistos if d == datagrama(k, largo)]
            sueltos = len(leido) - sum(len(d) for _, d in vistos)
            en_orden = all(x < y for x, y in zip(sanos, sanos[1:]))
            print("inundación: la página leyó %d datagramas (%d bytes) en %.1f s (%s), %d intactos, "
                  "números %s, en orden: %s, %d bytes sueltos"
                  % (len(vistos), len(leido), time.monotonic() - t1, como, len(sanos),
                     ("%d a %d" % (vistos[0][0], vistos[-1][0])) if vistos else "-",
                     "sí" if en_orden else "NO", sueltos))
            if como != "entera":
                problemas.append("la página que lee la cola no respondió entera (%s)" % como)
            elif not vistos or vistos[0][0] != 0 or len(sanos) != len(vistos) or not en_orden or sueltos:
                problemas.append("la cola no empieza por los datagramas más viejos, intactos y en orden")
            # La cola guarda como mucho 4 MiB: con 200 leídos, la cola no tenía tope.
            if sum(len(d) for _, d in vistos) > (4 << 20) + largo:
                problemas.append("la cola guardaba más de 4 MiB")
    par.close()
    veredicto("inundación", problemas, fallos)


# -- descriptores: pocos descriptores, muchas conexiones y muchos sockets -----

def muchos_sockets(cuantos):
    return ('i = 0;\n#repite{\n  #si( i >> %d ){\n    #sal 3;\n  }\n  #sisal;\n  k = 1000 + i;\n'
            '  #hazsock k;\n  i = i + 1;\n}\n#echo "sockets " & i;\n' % (cuantos - 1))


def _conexiones_calladas(puerto, cuantas):
    """Conexiones sin esperar a que se completen: las que no caben en la cola
    de escucha se quedan reintentando."""
    abiertas = []
    for _ in range(cuantas):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", puerto))
        abiertas.append(s)
    return abiertas


def _establecidas(abiertas):
    import select
    p = select.poll()
    for s in abiertas:
        p.register(s, select.POLLOUT)
    return sum(1 for _, ev in p.poll(0) if ev & select.POLLOUT and not ev & select.POLLERR)


def fase_descriptores(conexiones, sockets, tope_kb, fallos):
    import resource
    duro = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    problemas = []
    if conexiones:
        with consola({}, tope_kb, limite="1024:1024") as c:
            blando, duro_c = limite_ficheros(c.pid)
            print("descriptores: consola con prlimit --nofile=1024:1024 (queda %s:%s), %d descriptores "
                  "en uso" % (blando, duro_c, descriptores(c.pid)), flush=True)
            t0 = time.monotonic()
            abiertas = _conexiones_calladas(c.puerto, conexiones)
            t_abrir = time.monotonic() - t0
            # Se deja a la consola aceptar lo que pueda antes de la petición nueva.
            antes, quieto, limite = -1, 0, time.monotonic() + 10
            while quieto < 5 and time.monotonic() < limite:
                time.sleep(0.2)
                ahora = descriptores(c.pid)
                quieto = quieto + 1 if ahora == antes else 0
                antes = ahora
            cpu0, t_cpu = cpu_s(c.pid), time.monotonic()
            r, t, como = get_acotado(c.puerto, "/a.txt", 30)
            cpu = (cpu_s(c.pid) - cpu0) / max(time.monotonic() - t_cpu, 0.001) * 100
            nueva = como == "entera" and cuerpo(r) == A_TXT.encode()
            print("descriptores: %d conexiones calladas en %.1f s (%d establecidas), la consola con %d "
                  "descriptores; una petición nueva: %s en %.1f s (%s), la consola al %.0f %% de CPU"
                  % (conexiones, t_abrir, _establecidas(abiertas), descriptores(c.pid),
                     "correcta" if nueva else "FALLIDA", t, como, cpu), flush=True)
            if not nueva or t > 5:
                problemas.append("con %d conexiones calladas una petición nueva no se respondió en 5 s"
                                 % conexiones)
            for s in abiertas:
                s.close()
            t1 = time.monotonic()
            vuelta = False
            while c.viva() and time.monotonic() - t1 < 60 and not vuelta:
                vuelta = c.sirve(plazo=5)[0]
            print("descriptores: cerradas las calladas, vuelve a servir: %s en %.1f s; %s"
                  % ("sí" if vuelta else "NO", time.monotonic() - t1, c.memoria()))
            muerte = c.muerte()
            if muerte:
                problemas.append("la consola no llegó al final: " + muerte)
            elif not vuelta:
                problemas.append("no vuelve a servir tras cerrar las conexiones")
    if sockets:
        # El límite de un escritorio corriente (1024 blando) y el de la medida (1024 duro).
        for limite in ("1024:%d" % duro, "1024:1024"):
            problemas += _fase_sockets(sockets, limite, tope_kb)
    veredicto("descriptores", problemas, fallos)


def _fase_sockets(sockets, limite, tope_kb):
    problemas = []
    etiqueta = "sockets (%s)" % limite
    with consola({"socks.qsc": muchos_sockets(sockets)}, tope_kb, limite=limite) as c:
        blando, duro_c = limite_ficheros(c.pid)
        print("%s: la consola arranca con %s:%s descriptores" % (etiqueta, blando, duro_c), flush=True)
        if blando != duro_c:
            problemas.append("%s: el límite blando (%s) no se subió al duro (%s)"
                             % (etiqueta, blando, duro_c))
        r, t, como = get_acotado(c.puerto, "/socks.qsc", 300)
        print("%s: la página de %d sockets: %s en %.1f s (%s, %r); la consola con %d descriptores"
              % (etiqueta, sockets, estado(r), t, como, cuerpo(r)[:40], descriptores(c.pid)), flush=True)
        r, t, como = get_acotado(c.puerto, "/a.txt", 10)
        fichero = como == "entera" and cuerpo(r) == A_TXT.encode()
        print("%s: después, /a.txt: %s en %.1f s (%s, %d bytes de cuerpo)"
              % (etiqueta, estado(r), t, como, len(cuerpo(r))))
        if not fichero:
            problemas.append("%s: tras la página de sockets, /a.txt no llega con su cuerpo" % etiqueta)
        viva_izq = viva_der = False
        if c.viva():
            c.a.clic_bandeja(1)
            time.sleep(3)
            viva_izq = c.viva()
        if c.viva():
            c.a.clic_bandeja(3)
            try:
                c.a.esperar_ventana("^Consola Quib\\(Zelt\\)$", timeout=20)
            except Exception:  # noqa: BLE001
                pass
            time.sleep(1)
            viva_der = c.viva()
        print("%s: tras un clic izquierdo en la bandeja sigue viva: %s; tras uno derecho: %s; %s"
              % (etiqueta, "sí" if viva_izq else "NO", "sí" if viva_der else "NO", c.memoria()))
        if not (viva_izq and viva_der):
            problemas.append("%s: los clics en la bandeja la tiran (%s)" % (etiqueta, c.muerte()))
    return problemas


# -- ficheros que no son ficheros ---------------------------------------------

def _destrabar(fifo):
    """Abre el FIFO para escribir y lo cierra: quien lo esté abriendo para leer
    recibe un fin de fichero."""
    try:
        fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        os.close(fd)
        return True
    except OSError:
        return False


def fase_especiales(tope_kb, fallos):
    problemas = []
    casos = [("el FIFO servido", "/fifo", None),
             ("el FIFO leído por un script", "/lee.qsc?f=fifo", b"[]"),
             ("la carpeta que los lista", "/", None),
             ("/dev/zero servido", "/cero", None),
             ("/dev/zero leído por un script", "/lee.qsc?f=cero", b"[]")]
    pila = contextlib.ExitStack()
    c = None
    try:
        for nombre, ruta, esperado in casos:
            if c is None or not c.viva():
                if c is not None:
                    pila.close()
                    pila = contextlib.ExitStack()
                c = pila.enter_context(consola({"lee.qsc": LEE}, tope_kb))
                fifo = os.path.join(c.a.raiz, "fifo")
                os.mkfifo(fifo)
                os.symlink("/dev/zero", os.path.join(c.a.raiz, "cero"))
            resultado = {}

            def caso():
                resultado["r"] = get_acotado(c.puerto, ruta, 20, tope=16 << 20)

            hilo = threading.Thread(target=caso)
            hilo.start()
            hilo.join(1)
            otra, t_otra = c.sirve(plazo=5) if hilo.is_alive() else (None, 0)
            hilo.join(max(0, 10 - 1 - t_otra))
            colgada = hilo.is_alive()
            destrabada = False
            if colgada:
                # Para seguir: el FIFO recibe un fin de fichero; /dev/zero no tiene arreglo.
                destrabada = _destrabar(fifo)
            hilo.join()
            r, t, como = resultado["r"]
            muerte = c.muerte()
            if colgada and not muerte and not destrabada:
                c.a.parar()
                muerte = "se la paró: seguía sin responder"
            despues = (not muerte) and c.sirve()[0]
            print("especiales: %s (%s): %s en %.1f s (%s, %d bytes de cuerpo%s)%s; otra petición a la vez: "
                  "%s; después sigue sirviendo: %s; pico %d MB"
                  % (nombre, ruta, estado(r), t, como, len(cuerpo(r)),
                     ", %r" % cuerpo(r)[:20] if esperado is not None else "",
                     " COLGADA%s" % (" hasta escribir en el FIFO" if destrabada else "") if colgada else "",
                     "-" if otra is None else ("sí en %.1f s" % t_otra if otra else "NO"),
                     "sí" if despues else "NO (%s)" % muerte, c.pico_kb() // MB), flush=True)
            mal = []
            if colgada or como != "entera":
                mal.append("no respondió en 10 s" if colgada else como)
            if otra is False:
                mal.append("otra petición no se respondió mientras")
            if esperado is not None and como == "entera" and cuerpo(r) != esperado:
                mal.append("el script leyó %d bytes" % (len(cuerpo(r)) - 2))
            if not despues:
                mal.append("ya no sirve: %s" % (muerte or "?"))
            if mal:
                problemas.append("%s: %s" % (nombre, ", ".join(mal)))
    finally:
        pila.close()
    veredicto("especiales", problemas, fallos)


# -- señales ------------------------------------------------------------------

ATAREADA = 'i = 0;\n#repite{\n  i = i + 1;\n}\n'


def fase_senales(tope_kb, fallos):
    problemas = []
    casos = [("SIGTERM", signal.SIGTERM, False), ("SIGINT", signal.SIGINT, False),
             ("SIGHUP", signal.SIGHUP, False), ("SIGTERM con un script sin fin", signal.SIGTERM, True)]
    for nombre, senal, ocupada in casos:
        with consola({"sinfin.qsc": ATAREADA}, tope_kb) as c:
            cerrojos = [f for f in os.listdir(c.a.casa) if f.startswith("quibzelt") and f.endswith(".lock")]
            if ocupada:
                ocupadora = socket.create_connection(("127.0.0.1", c.puerto), timeout=10)
                ocupadora.sendall(b"GET /sinfin.qsc HTTP/1.0\r\n\r\n")
                # Hasta que el bucle sin fin gaste CPU: la señal llega con la interfaz ocupada.
                cpu0, limite = cpu_s(c.pid), time.monotonic() + 10
                while cpu_s(c.pid) - cpu0 < 0.5 and time.monotonic() < limite:
                    time.sleep(0.05)
            t0 = time.monotonic()
            os.kill(c.pid, senal)
            try:
                codigo = c.a.proceso.wait(10)
            except Exception:  # noqa: BLE001
                codigo = None
            t = time.monotonic() - t0
            if ocupada:
                ocupadora.close()
            quedan = [f for f in cerrojos if os.path.exists(os.path.join(c.a.casa, f))]
            como = "no terminó en 10 s" if codigo is None else "código %d en %.1f s" % (codigo, t)
            cerrojo = "no visto al arrancar" if not cerrojos else ("queda" if quedan else "quitado")
            print("señales: %s: %s; cerrojo %s" % (nombre, como, cerrojo))
            if codigo != 0 or t > 5 or quedan or not cerrojos:
                problemas.append("%s: %s, cerrojo %s" % (nombre, como, cerrojo))
    veredicto("señales", problemas, fallos)
