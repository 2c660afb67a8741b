"""Una página de script vista por un navegador de verdad (Chromium sin pantalla)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import Arnes  # noqa: E402
import web_comun as w  # noqa: E402

CHROMIUM = "/usr/bin/chromium"

PAGINA = ('#echo "<html><head><meta charset=\'utf-8\'></head><body><h1 id=\'saludo\'>Hola, " & $S_nombre & "</h1>";\n'
          '#echo "<p>" & $S_n & "</p></body></html>";\n')


@unittest.skipUnless(os.access(CHROMIUM, os.X_OK), "sin chromium")
class Navegador(unittest.TestCase):
    def test_script_con_consulta_en_el_dom(self):
        with Arnes(carpeta={"init.qsc": w.INIT, "saludo.qsc": PAGINA}) as a:
            puerto = w.puerto(a)
            perfil = tempfile.mkdtemp(prefix="quib-chromium-", dir=a.tmp)
            url = "http://127.0.0.1:%d/saludo.qsc?nombre=Ana+Mar%%C3%%ADa&n=42" % puerto
            entorno = dict(a.entorno)
            entorno.pop("DISPLAY", None)
            r = subprocess.run(
                [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run",
                 "--user-data-dir=" + perfil, "--dump-dom", url],
                env=entorno, capture_output=True, timeout=120)
            shutil.rmtree(perfil, ignore_errors=True)
            dom = r.stdout.decode("utf-8", "replace")
            self.assertIn('<h1 id="saludo">Hola, Ana María</h1>', dom, r.stderr.decode("utf-8", "replace")[-2000:])
            self.assertIn("<p>42</p>", dom)


if __name__ == "__main__":
    unittest.main()
