"""Tours for the callback tests and the callback bench: the shortest cycle
that a set of chosen edges forms, which a subtour row cuts off."""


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
