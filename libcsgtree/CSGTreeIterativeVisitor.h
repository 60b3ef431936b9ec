#pragma once
// The non-recursive walker of whole CSG trees.
//
// Nodes still to visit wait in a double-ended queue (with a counted handle
// that keeps them alive), so trees of any depth are walked in constant call
// stack.  The functor is called once per visit of a node, before any of its
// children, as
//   std::tuple<Extra...> m_Functor(const t_CSGTreeHandle &node, int index, Extra... extras)
// and returns the extra values every child of that node receives.  The root
// gets the index and extras given to visit(); every other node its position
// among its parent's child slots (empty slots counted, never visited).
// Depth-first visits in pre-order, siblings in index order; breadth-first
// level by level.  A node reachable along several paths is visited once per
// path; a walk cannot stop early.

#include "libcsgtree/CSGTree.h"

#include "LibOrn/Errors/Assert.h"

#include <deque>
#include <tuple>
#include <utility>

template <class Functor, class... Extra> class CSGTreeIterativeVisitor
{
public:
  enum e_Order
  {
    e_DepthFirst = 0,
    e_BreadthFirst = 1
  };

  CSGTreeIterativeVisitor(e_Order order, const Functor &functor) : m_Order(order), m_Functor(functor) {}

  // One walk from root (which must not be empty: assertion "!root.isNull()").
  // The queue is empty afterwards; the functor keeps what it accumulated.
  void visit(t_CSGTreeHandle root, int index, Extra &&...extras)
  {
    orn_assert(!root.isNull());
    m_Queue.emplace_front(root, index, std::forward<Extra>(extras)...);
    while (!m_Queue.empty()) {
      t_Entry entry = std::move(m_Queue.front());
      m_Queue.pop_front();
      visitEntry(entry, std::index_sequence_for<Extra...>());
    }
  }

private:
  typedef std::tuple<t_CSGTreeHandle, int, Extra...> t_Entry;

  template <size_t... I> void visitEntry(t_Entry &entry, std::index_sequence<I...>)
  {
    const t_CSGTreeHandle &node = std::get<0>(entry);
    orn_assert(!node.isNull() && "CSGTreeIterativeVisitor::visit() encountered an empty node");
    std::tuple<Extra...> childExtras = m_Functor(node, std::get<1>(entry), std::get<I + 2>(entry)...);
    (void)childExtras; // unused when there are no extra values
    const int n = node->getNumChildren();
    if (m_Order == e_DepthFirst) {
      for (int i = n - 1; i >= 0; --i) {
        const t_CSGTreeHandle &child = node->getChild(unsigned(i));
        if (!child.isNull()) {
          m_Queue.emplace_front(child, i, std::get<I>(childExtras)...);
        }
      }
    } else if (m_Order == e_BreadthFirst) {
      for (int i = 0; i < n; ++i) {
        const t_CSGTreeHandle &child = node->getChild(unsigned(i));
        if (!child.isNull()) {
          m_Queue.emplace_back(child, i, std::get<I>(childExtras)...);
        }
      }
    } else {
      orn_assert(false);
    }
  }

  e_Order m_Order;

public:
  Functor m_Functor;

private:
  std::deque<t_Entry> m_Queue;
};
