#pragma once

// Lo que una prueba espera, como mucho, a algo que tiene que pasar. No es una
// medida de velocidad: la espera acaba en cuanto se cumple lo esperado, y el
// plazo solo corta la prueba que, si no, se quedaría colgada. Holgado para una
// máquina de dos núcleos ocupada en otras cosas, o bajo un sanitizador; por
// debajo de los cinco minutos que QtTest da a cada función.
constexpr int kPlazo = 120000;
