"""Tours for the callback tests and the callback bench: the shortest cycle
that a set of chosen edges forms, which a subtour row cuts off; the shortest
cycle through given cities and the cheapest pair of subtours, by
enumeration."""

import itertools
import math


def smallest_cycle(n, edges):
    """Cities of the shortest cycle of the chosen edges."""
    adj = {i: [] for i in range(n)}
    for i, j in edges:
        adj[i].append(j)
        adj[j].append(i)
    seen, cycles = set(), []
    for s in range(n):
        if s in seen:
            continue
        comp, stack = [], [s]
        while stack:
            u = stack.pop()
            if u not in seen:
                seen.add(u)
                comp.append(u)
                stack.extend(adj[u])
        cycles.append(comp)
    return min(cycles, key=len)


def shortest_cycle(pts, cities):
    """Length and edges of the shortest cycle through `cities`."""
    first, rest = cities[0], cities[1:]
    best = (math.inf, None)
    for perm in itertools.permutations(rest):
        order = (first,) + perm
        length = sum(math.dist(pts[order[k]], pts[order[k - 1]]) for k in range(len(order)))
        if length < best[0]:
            best = (length, [tuple(sorted((order[k], order[k - 1]))) for k in range(len(order))])
    return best


def tour_length(pts):
    """Length of the shortest tour through all the cities."""
    return shortest_cycle(pts, list(range(len(pts))))[0]


def two_subtours(pts, keys):
    """The cheapest pair of cycles covering the cities, as edge values: a
    solution of the degree rows that no tour is, cheaper than the
    shortest tour as a rule."""
    n = len(pts)
    best = (math.inf, None)
    for size in range(3, n - 2):
        for left in itertools.combinations(range(n), size):
            right = [c for c in range(n) if c not in left]
            a, b = shortest_cycle(pts, list(left)), shortest_cycle(pts, right)
            if a[0] + b[0] < best[0]:
                best = (a[0] + b[0], set(a[1]) | set(b[1]))
    return [1.0 if k in best[1] else 0.0 for k in keys]
